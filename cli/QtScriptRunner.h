#pragma once

#include <memory>

#include "veilmark/exposure/ExposureCheck.h"

class QJSEngine;

// The tier-2 harvester's script engine: Qt's JavaScript engine with a small document object
// that keeps what the scripts write. No network or file reaches the scripts; load listeners and
// timers run once the page is read, timers in page time (no waiting); each script, and the
// end of the page, is stopped after its time budget.
class QtScriptRunner final : public ScriptRunner {
  public:
    explicit QtScriptRunner(int budgetMilliseconds);
    QtScriptRunner(const QtScriptRunner&) = delete;
    QtScriptRunner& operator=(const QtScriptRunner&) = delete;
    ~QtScriptRunner() override;

    Outcome Run(std::u16string_view script) override;
    Outcome Finish() override;

  private:
    std::unique_ptr<QJSEngine> engine_;
    int budget_;
};
