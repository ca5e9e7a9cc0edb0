#pragma once

#include "veilmark/agent/ClipboardAgent.h"

// The desktop's clipboard (the CLIPBOARD selection), plain text only.
class QtClipboard final : public AgentClipboard {
  public:
    Content Read() override;
    void Write(const std::u16string& text) override;
};
