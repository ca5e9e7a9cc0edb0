#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cSearchMA.h"

class cIniControl;

// What the agent sees of the clipboard: plain text in the clipboard selection.
class AgentClipboard {
  public:
    enum class State { Text, NoText, Unreadable };
    struct Content {
        State state = State::NoText;
        std::u16string text{};
    };
    virtual ~AgentClipboard() = default;
    // Unreadable: another program holds the clipboard or offers text it does not deliver.
    virtual Content Read() = 0;
    // Empties the clipboard and puts the text on it.
    virtual void Write(const std::u16string& text) = 0;
};

// The sliding prompt, as the agent drives it.
class AgentPrompt {
  public:
    virtual ~AgentPrompt() = default;
    virtual void ShowPrompt() = 0;
    virtual void HidePrompt() = 0;
};

// The clipboard agent's rules without a window: the watching and the always-convert mode from
// Setting.Agent, the once-a-second look at the clipboard, the prompt's states and the answers.
// FrmAgent runs Tick from its timer and binds the prompt's buttons to Yes and No.
class ClipboardAgent final {
  public:
    static constexpr int kTickMilliseconds = 1000;

    ClipboardAgent(const cIniControl& settings, AgentClipboard& clipboard, AgentPrompt& prompt);
    ClipboardAgent(const ClipboardAgent&) = delete;
    ClipboardAgent& operator=(const ClipboardAgent&) = delete;

    // Reads Setting.Agent: watching and the always-convert mode.
    void Load();
    // Writes both back as "True" or "False"; false when a write failed.
    bool Save() const;

    bool Watching() const { return watching_; }
    void SetWatching(bool on) { watching_ = on; }
    bool AutoConvert() const { return autoConvert_; }
    void SetAutoConvert(bool on) { autoConvert_ = on; }
    bool PromptShown() const { return promptShown_; }
    const std::u16string& LastSeen() const { return lastSeen_; }

    // One look at the clipboard; the caller runs it only while watching.
    void Tick();
    // The prompt's answers; nothing happens when no prompt is up.
    void Yes();
    void No();

    // The output settings that Setting.Main holds at this moment, read with the agent's own
    // defaults: script output (3), percent codes in links (1).
    struct Output {
        int encodeType = 3;
        int useHexCode = 1;
        bool twoByte = true;
    };
    static Output ReadOutput(const cIniControl& settings);
    static std::u16string Convert(const Output& output, std::u16string_view text);
    static std::u16string Convert(const cIniControl& settings, std::u16string_view text) {
        return Convert(ReadOutput(settings), text);
    }

    // Runs a conversion and hands its result to done later, on the agent's thread (the window
    // runs it on a worker, so a large text never stops the agent); the default converts at once.
    using Done = std::function<void(std::u16string converted)>;
    using Converter = std::function<void(const Output&, std::u16string text, Done done)>;
    void SetConverter(Converter converter) { converter_ = std::move(converter); }
    bool Converting() const { return converting_; }

  private:
    bool hasAddress(std::u16string_view text);
    void hide();
    // Converts text; the clipboard takes the result only while it still holds text.
    void convert(std::u16string text);

    const cIniControl& settings_;
    AgentClipboard& clipboard_;
    AgentPrompt& prompt_;
    bool watching_ = true;
    bool autoConvert_ = false;
    bool promptShown_ = false;
    std::u16string lastSeen_;
    // The text that raised the prompt; Yes converts it only while the clipboard still holds it.
    std::u16string promptText_;
    std::optional<cSearchMA> finder_;
    Converter converter_;
    bool converting_ = false;
};
