#include "veilmark/agent/ClipboardAgent.h"

#include "common/SettingKeys.h"
#include "engine/VeilmarkCore.h"

namespace {

using namespace setting_keys;

}  // namespace

ClipboardAgent::ClipboardAgent(const cIniControl& settings, AgentClipboard& clipboard,
                               AgentPrompt& prompt)
    : settings_(settings), clipboard_(clipboard), prompt_(prompt) {}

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
        // The comparison comes first: an unchanged clipboard costs a read and nothing more.
        if (!hasText || content.text == lastSeen_) return;
        if (hasAddress(content.text)) {
            std::u16string converted = Convert(settings_, content.text);
            clipboard_.Write(converted);
            lastSeen_ = std::move(converted);
        } else {
            lastSeen_ = content.text;
        }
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
    if (content.state == AgentClipboard::State::Text && content.text == promptText_) {
        std::u16string converted = Convert(settings_, promptText_);
        clipboard_.Write(converted);
        lastSeen_ = std::move(converted);
    }
    hide();
}

void ClipboardAgent::No() {
    if (promptShown_) hide();
}

std::u16string ClipboardAgent::Convert(const cIniControl& settings, std::u16string_view text) {
    VeilmarkCore core;
    core.setNotConvertHTMLTag(true);
    core.setConvertINQuotes(true);
    core.setConvertTwoByte(ReadOn(settings, kConvertTwoByteWord, Reader::Agent));
    core.setEncodeType(Read(settings, kEncodeType, Reader::Agent));
    core.setUseHexCode(Read(settings, kUseHexCode, Reader::Agent));
    return core.ConvertStrings(text, u"");
}
