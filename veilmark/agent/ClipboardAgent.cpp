#include "veilmark/agent/ClipboardAgent.h"

#include "common/SettingKeys.h"
#include "engine/VeilmarkCore.h"

namespace {

using namespace setting_keys;

}  // namespace

ClipboardAgent::ClipboardAgent(const cIniControl& settings, AgentClipboard& clipboard,
                               AgentPrompt& prompt)
    : settings_(settings),
      clipboard_(clipboard),
      prompt_(prompt),
      converter_([](const Output& output, std::u16string text, const Done& done) {
          done(Convert(output, text));
      }) {}

void ClipboardAgent::Load() {
    watching_ = ReadOn(settings_, kAgentEnabled, Reader::Agent);
    autoConvert_ = ReadOn(settings_, kAgentAutoConvert, Reader::Agent);
}

bool ClipboardAgent::Save() const {
    const bool enabled = Write(settings_, kAgentEnabled, watching_);
    return Write(settings_, kAgentAutoConvert, autoConvert_) && enabled;
}

bool ClipboardAgent::hasAddress(std::u16string_view text) {
    if (!finder_) finder_.emplace();
    std::u16string found;
    finder_->SearchMailAddress(text, found);
    return !found.empty();
}

void ClipboardAgent::hide() {
    prompt_.HidePrompt();
    promptShown_ = false;
    promptText_.clear();
}

void ClipboardAgent::Tick() {
    const AgentClipboard::Content content = clipboard_.Read();
    if (content.state == AgentClipboard::State::Unreadable) return;
    const bool hasText = content.state == AgentClipboard::State::Text;

    if (autoConvert_) {
        // One conversion at a time; the clipboard is looked at again once it is done.
        if (converting_) return;
        // The comparison comes first: an unchanged clipboard costs a read and nothing more.
        if (!hasText || content.text == lastSeen_) return;
        lastSeen_ = content.text;
        if (hasAddress(lastSeen_)) convert(lastSeen_);
        return;
    }

    if (promptShown_) {
        // Any other content takes the prompt away; the next tick deals with it.
        if (!hasText || content.text != lastSeen_) hide();
        return;
    }
    if (!hasText) {
        // The same text copied again later counts as new.
        lastSeen_.clear();
        return;
    }
    if (content.text == lastSeen_) return;
    lastSeen_ = content.text;
    if (hasAddress(lastSeen_)) {
        promptText_ = lastSeen_;
        promptShown_ = true;
        prompt_.ShowPrompt();
    }
}

void ClipboardAgent::Yes() {
    if (!promptShown_) return;
    // Only the text the user was asked about is replaced: a text copied since is left alone.
    const AgentClipboard::Content content = clipboard_.Read();
    if (content.state == AgentClipboard::State::Text && content.text == promptText_ && !converting_)
        convert(promptText_);
    hide();
}

void ClipboardAgent::convert(std::u16string text) {
    converting_ = true;
    std::u16string source = text;
    converter_(ReadOutput(settings_), std::move(text),
               [this, source = std::move(source)](std::u16string converted) {
                   converting_ = false;
                   // A text copied while it was converted is left alone.
                   const AgentClipboard::Content now = clipboard_.Read();
                   if (now.state != AgentClipboard::State::Text || now.text != source) return;
                   clipboard_.Write(converted);
                   lastSeen_ = std::move(converted);
               });
}

void ClipboardAgent::No() {
    if (promptShown_) hide();
}

ClipboardAgent::Output ClipboardAgent::ReadOutput(const cIniControl& settings) {
    return {.encodeType = Read(settings, kEncodeType, Reader::Agent),
            .useHexCode = Read(settings, kUseHexCode, Reader::Agent),
            .twoByte = ReadOn(settings, kConvertTwoByteWord, Reader::Agent)};
}

std::u16string ClipboardAgent::Convert(const Output& output, std::u16string_view text) {
    VeilmarkCore core;
    core.setNotConvertHTMLTag(true);
    core.setConvertINQuotes(true);
    core.setConvertTwoByte(output.twoByte);
    core.setEncodeType(output.encodeType);
    core.setUseHexCode(output.useHexCode);
    return core.ConvertStrings(text, u"");
}
