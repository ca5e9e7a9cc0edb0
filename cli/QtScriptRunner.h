#pragma once

#include <memory>
#include <string>

#include "veilmark/exposure/ExposureCheck.h"

class QJSEngine;

// The tier-2 harvester's script engine: Qt's JavaScript engine with a small document of the
// page's own elements (their attributes and texts, for getElementById, querySelector, dataset,
// currentScript and the like) that keeps what the scripts write. No network or file reaches the
// scripts; load listeners and timers run once the page is read, timers in page time (no waiting);
// each script, and the end of the page, is stopped after its time budget.
class QtScriptRunner final : public ScriptRunner {
  public:
    explicit QtScriptRunner(int budgetMilliseconds);
    QtScriptRunner(const QtScriptRunner&) = delete;
    QtScriptRunner& operator=(const QtScriptRunner&) = delete;
    ~QtScriptRunner() override;

    void Page(std::u16string_view elements, std::u16string_view page) override;
    Outcome Run(std::u16string_view script, size_t element) override;
    Outcome Finish() override;

  private:
    Outcome Evaluate(std::u16string_view script);

    std::unique_ptr<QJSEngine> engine_;
    int budget_;
    std::u16string pageError_;  // told with the first script's outcome
};
