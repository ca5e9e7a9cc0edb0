/*
 * Drives the mail-tag wizard's pages without any widgets. Next runs the leaving check for the
 * current page, steps forward (skipping page 5 when style is 0), and on reaching the building page
 * builds the tag, saves it when asked, and jumps to the final page. Back walks the same pages in
 * reverse. The flow keeps the choices, the built tag, the save outcome and the copy status, which
 * QueryClose reads to decide whether to ask before closing and whether to write the output type
 * back. Warnings and questions reach the user through TagWizardUi.
 */
#include "veilmark/tagwizard/TagWizardFlow.h"

#include "common/SettingKeys.h"
#include "engine/cSearchMA.h"

namespace {

constexpr std::u16string_view kNoFolder = u"保存先が入力されていません";
constexpr std::u16string_view kNoFileName = u"ファイル名が入力されていません";
constexpr std::u16string_view kNoAddress = u"送信先メールアドレスを入力してください。";
constexpr std::u16string_view kAddressBreaksTag =
    u"送信先メールアドレスに「\"」「<」「>」や改行は使えません。";
constexpr std::u16string_view kNotAnAddress =
    u"入力された文字列はメールアドレスでない可能性があります。\r\n続行しますか？";
constexpr std::u16string_view kNoText = u"表示する文章が入力されていません。";
constexpr std::u16string_view kQuitUnbuilt = u"メール送信タグの作成を中断しますか？";
constexpr std::u16string_view kQuitUncopied =
    u"作成したメール送信タグをコピーしないで終了しますか？";
constexpr std::u16string_view kShowOnly =
    u"以下のタグをHTMLファイル内の使用したい部分に貼り付けてください。";
constexpr std::u16string_view kSaveFailed = u"作成したタグのセーブに失敗しました。";
constexpr std::u16string_view kCopied = u"作成したタグはコピーされました。";

}  // namespace

TagWizardFlow::TagWizardFlow(const cIniControl& settings) : settings_(settings) {
    stored_ =
        setting_keys::Read(settings, setting_keys::kEncodeType, setting_keys::Reader::TagWizard);
    // A stored value at or above kEncodeTypes falls back to 2, while stored_ keeps the raw value
    // so that QueryClose can tell it apart.
    choices_.encodeType = stored_ < MailTagChoices::kEncodeTypes ? stored_ : 2;
    // Where the list starts, compared with the final choice at close.
    shown_ = choices_.encodeType;
}

bool TagWizardFlow::AddressBreaksTag(std::u16string_view address) {
    // Any one of the five characters anywhere refuses the address; for example, "a<b@c" gives
    // true.
    return address.find_first_of(u"\"<>\r\n") != std::u16string_view::npos;
}

void TagWizardFlow::Back() {
    if (!BackEnabled()) return;
    // From page 6 with style 0, the page goes 6, then 5, then 4.
    --currentPage_;
    // The text page is skipped while the link shows the address.
    if (currentPage_ == 5 && choices_.style == 0) currentPage_ = 4;
}

bool TagWizardFlow::Next(TagWizardUi& ui) {
    // On the final page Next acts as Finish: true with no check, and the caller then applies
    // QueryClose.
    if (currentPage_ == kFinalPage) return true;
    // A refused check leaves currentPage_ where it was.
    if (!NextEnabled() || !mayLeave(currentPage_, ui)) return false;
    ++currentPage_;
    // From page 4 with style 0, the page goes 5, then 6.
    if (currentPage_ == 5 && choices_.style == 0) currentPage_ = 6;
    // build moves straight on to kFinalPage, so the building page is current only while build
    // runs.
    if (currentPage_ == kBuildingPage) build(ui);
    return false;
}

bool TagWizardFlow::mayLeave(int from, TagWizardUi& ui) {
    switch (from) {
        case 1:
            // The folder is checked before the file name, so when both are empty only the folder
            // warning shows.
            if (!choices_.saveToFile) return true;
            if (choices_.folder.empty()) {
                ui.Warn(kNoFolder);
                return false;
            }
            if (choices_.fileName.empty()) {
                ui.Warn(kNoFileName);
                return false;
            }
            return true;
        case 2: {
            if (choices_.address.empty()) {
                ui.Warn(kNoAddress);
                return false;
            }
            if (AddressBreaksTag(choices_.address)) {
                ui.Warn(kAddressBreaksTag);
                return false;
            }
            std::u16string found;
            // Nothing found does not refuse the address: the user's Yes lets the page go on
            // anyway.
            cSearchMA().SearchMailAddress(choices_.address, found);
            return !found.empty() || ui.Ask(kNotAnAddress);
        }
        case 5:
            if (choices_.text.empty()) {
                ui.Warn(kNoText);
                return false;
            }
            return true;
        default:
            return true;
    }
}

void TagWizardFlow::build(TagWizardUi& ui) {
    ui.Building();
    tag_ = BuildMailTag(choices_);
    if (choices_.saveToFile) {
        savedPath_ = TagFilePath(choices_.folder, choices_.fileName);
        // saveResult_ tests true on success; the message then quotes savedPath_.
        saveResult_ = SaveTagFile(savedPath_, tag_);
        resultMessage_ = saveResult_ ? u"作成されたメール送信タグは｢" + savedPath_ +
                                           u"｣に保存されました。\r\n以下はそのファイルの内容です。"
                                     : std::u16string(kSaveFailed);
    } else {
        resultMessage_ = kShowOnly;
    }
    currentPage_ = kFinalPage;
}

void TagWizardFlow::TagCopied() {
    // A non-empty status_ is what QueryClose counts as copied.
    status_ = kCopied;
}

bool TagWizardFlow::QueryClose(TagWizardUi& ui) {
    // With no tag built, only the quit question decides, and nothing is written to the settings.
    if (tag_.empty()) return ui.Ask(kQuitUnbuilt);
    // Neither copied nor kept in a file (a failed save keeps nothing): ask before it is lost.
    const bool kept = !status_.empty() || (choices_.saveToFile && saveResult_);
    if (!kept && !ui.Ask(kQuitUncopied)) return false;
    // A type the list lacks (5, or the script-free form that /E uses) stays unless the user
    // chose another.
    if (stored_ == shown_ || choices_.encodeType != shown_)
        setting_keys::Write(settings_, setting_keys::kEncodeType, choices_.encodeType);
    return true;
}
