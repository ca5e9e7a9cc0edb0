#include "veilmark/riskcheck/RiskWizard.h"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/SettingKeys.h"
#include "common/Text.h"
#include "common/mPath.h"
#include "engine/HtmlSegments.h"
#include "engine/ScriptStrings.h"
#include "engine/VeilmarkCore.h"
#include "engine/cSearchMA.h"

namespace {

// Why an address is listed.
constexpr std::u16string_view kPlain = u"メールアドレスを符号化せずに掲載";
constexpr std::u16string_view kUnreachable =
    u"スクリプトのコード・コメントやスタイルシートに記載（自動では修正できません）";
constexpr std::u16string_view kShownAsTyped =
    u"文字参照がそのまま表示される要素（xmp など）に記載（自動では修正できません）";

std::u16string decimal(size_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// "what\r\npath\r\nreason" for a file that could not be read or written.
std::u16string fileMessage(std::u16string_view what, std::u16string_view path,
                           const platform::FileResult& result) {
    return std::u16string(what) + u"\r\n" + ModuleMain::OneLine(path) + u"\r\n" +
           text::fromBytes(result.reason());
}

}  // namespace

void RiskWizard::fileFailed(RiskCheckUi& ui, std::u16string& status, std::u16string_view what,
                            std::u16string_view path, const platform::FileResult& result) {
    status.clear();
    back_ = next_ = true;
    ui.Repaint();
    ui.Warn(fileMessage(what, path, result));
}

void RiskWizard::SetChecked(size_t index, bool checked) {
    if (index < items_.size() && items_[index].Repairable) items_[index].Checked = checked;
}

void RiskWizard::AddItem(std::u16string_view text) {
    items_.push_back({std::u16string(text), std::u16string(text), false});
}

void RiskWizard::ChangeItem(size_t index, std::u16string_view text) {
    if (index >= items_.size()) return;
    items_[index].SearchText = text;
    items_[index].Label = std::u16string(text) + u" - ユーザーによる修正済";
    items_[index].Repairable = true;  // the user's own text, looked for everywhere
}

size_t RiskWizard::CheckedCount() const {
    size_t n = 0;
    for (const RiskItem& item : items_)
        n += item.Checked ? 1 : 0;
    return n;
}

void RiskWizard::go(RiskCheckUi& ui, int page) {
    page_ = page;
    ui.ShowPage(page);
}

void RiskWizard::Next(RiskCheckUi& ui) {
    if (!next_) return;
    switch (page_) {
        case Welcome:
            back_ = true;
            go(ui, FilePage);
            break;
        case FilePage:
            if (FileName.empty()) {
                ui.Warn(u"スキャンを行うファイルを指定してください。");
                break;
            }
            go(ui, Scanning);
            ui.Repaint();
            go(ui, ScanFile(ui));
            break;
        case Results:
            if (CheckedCount() > 0) {
                go(ui, SavePage);
            } else if (ui.Ask(u"修正を行う項目が一つも選択されていません。\r\n終了しますか？")) {
                ui.RequestClose();
            }
            break;
        case SavePage:
            if (Overwrite) {
                go(ui, OutputPage);
            } else if (SavePath.empty()) {
                ui.Warn(u"保存先が入力されていません。");
            } else if (SaveName.empty()) {
                ui.Warn(u"ファイル名が入力されていません。");
            } else {
                go(ui, OutputPage);
            }
            break;
        case OutputPage:
            settingsText_ = SettingsSummary();
            go(ui, Confirm);
            break;
        case Confirm:
            go(ui, Repairing);
            if (!CorrectFile(ui)) {
                go(ui, SavePage);  // another place, or the same after the cause is fixed
                break;
            }
            go(ui, Finished);
            back_ = false;
            next_ = true;
            done_ = true;
            cancel_ = false;
            break;
        case Finished:
            ui.RequestClose();
            break;
        case NothingFound:
            go(ui, Results);
            break;
        default:
            break;  // the scan and the repair run with Next disabled
    }
}

void RiskWizard::Back(RiskCheckUi& ui) {
    if (!back_) return;
    int page = (page_ == NothingFound ? Scanning : page_) - 1;
    if (page <= Welcome) {
        page = Welcome;
        back_ = false;
    }
    if (page == Scanning) page = FilePage;  // the scanning page is never shown by Back
    go(ui, page);
}

bool RiskWizard::QueryClose(RiskCheckUi& ui) {
    if (page_ == Finished || page_ == NothingFound) return true;
    return ui.Ask(page_ > Scanning ? u"非安全要素除去を中止しますか？"
                                   : u"HTMLファイルのスキャンを中止しますか？");
}

int RiskWizard::ScanFile(RiskCheckUi& ui) {
    back_ = next_ = false;
    items_.clear();
    pageText_.clear();
    scanStatus_ = u"ファイル内容の読み取り中...";
    ui.Repaint();
    source_ = {};
    // The page as it stands, line ends and all: the repair changes nothing but its items.
    const platform::FileResult read = ModuleMain::ReadTextFileSource(FileName, source_, true);
    if (read) pageText_ = ModuleMain::DecodePageAsItStands(source_);
    source_.bytes.clear();  // the text is enough; the encoding and mode stay
    source_.bytes.shrink_to_fit();
    if (!read) {
        fileFailed(ui, scanStatus_, u"ファイルを読み込めませんでした。", FileName, read);
        return FilePage;
    }
    if (pageText_.find(u'\0') != std::u16string::npos) {
        pageText_.clear();
        scanStatus_.clear();
        back_ = next_ = true;
        ui.Repaint();
        ui.Warn(u"このファイルは NUL 文字を含むため、HTML ページではありません。\r\n" +
                ModuleMain::OneLine(FileName));
        return FilePage;
    }

    scanStatus_ = u"ファイル内容のスキャン中...";
    ui.Repaint();
    // Every address a harvester reads in the source. In scripts and structured data only those
    // inside strings can be repaired; the rest of a script, a style sheet and what a browser
    // shows as typed are listed with the reason, not to be checked.
    std::vector<std::pair<std::u16string_view, std::u16string_view>> found;  // address, reason
    const std::u16string_view page = pageText_;
    std::u16string_view markup;
    const auto addressesIn = [&found](std::u16string_view text, std::u16string_view reason) {
        cSearchMA::ForEachAddress(text, [&](size_t begin, size_t end) {
            found.emplace_back(text.substr(begin, end - begin), reason);
        });
    };
    ForEachHtmlSegment(page, [&](const HtmlSegment& s) {
        const std::u16string_view part = page.substr(s.begin, s.end - s.begin);
        if (s.part == HtmlPart::Markup) markup = part;
        if (s.part == HtmlPart::LiteralText) return addressesIn(part, kShownAsTyped);
        if (s.part != HtmlPart::RawText) return addressesIn(part, kPlain);
        const script_strings::ScriptKind kind = script_strings::KindAfter(markup);
        if (kind == script_strings::ScriptKind::Other) return addressesIn(part, kUnreachable);
        // The strings' addresses, then what stands between the strings.
        size_t done = 0;
        for (const auto& r : script_strings::AddressesInStrings(part, kind)) {
            addressesIn(part.substr(done, r.begin - done), kUnreachable);
            found.emplace_back(part.substr(r.begin, r.end - r.begin), kPlain);
            done = r.end;
        }
        addressesIn(part.substr(done), kUnreachable);
    });

    int nextPage = NothingFound;
    if (!found.empty()) {
        scanStatus_ = u"非安全要素一覧を作成中...";
        ui.Repaint();
        std::set<std::pair<std::u16string_view, bool>> listed;
        for (const auto& [address, reason] : found) {
            const bool repairable = reason == kPlain;
            if (!listed.emplace(address, repairable).second) continue;
            items_.push_back({std::u16string(address),
                              std::u16string(address) + u" - " + std::u16string(reason), repairable,
                              repairable});
        }
        summary_ = u"スキャンの結果、" + decimal(items_.size()) +
                   u" 個の非安全要素が発見されました。\r\n"
                   u"以下のリストに発見された非安全要素、原因を表示します。\r\n"
                   u"修正を行う項目にはチェックを入れてください。";
        nextPage = Results;
    } else {
        summary_ =
            u"スキャンの結果、非安全要素は発見されませんでした。\r\n"
            u"修正を行う項目を「追加」ボタンを使用して追加してください。";
    }
    scanStatus_.clear();
    back_ = next_ = true;
    ui.Repaint();
    return nextPage;
}

bool RiskWizard::CorrectFile(RiskCheckUi& ui) {
    back_ = next_ = false;
    VeilmarkCore core;
    const int useHexCode =
        setting_keys::Read(settings_, setting_keys::kUseHexCode, setting_keys::Reader::RiskRepair);
    const std::u16string repaired =
        RepairPage(core, pageText_, items_, Output, useHexCode, [&](std::u16string_view item) {
            repairStatus_ = u"実行中の作業：" + std::u16string(item) + u"の修正";
            ui.Repaint();
        });
    repairStatus_ = u"実行中の作業：ファイルの書き出し";
    ui.Repaint();
    const std::u16string target = TargetPath();
    std::optional<unsigned> mode;
    if (source_.mode != 0) mode = source_.mode;
    const platform::FileResult written =
        ModuleMain::WriteTextFile(target, repaired, mode, source_.encoding, "");
    if (!written) {
        fileFailed(ui, repairStatus_, u"ファイルを書き込めませんでした。", target, written);
        return false;
    }
    repairStatus_ = u"作業完了！";
    // What stays as it was, and why.
    for (const RiskItem& item : items_) {
        if (item.Repairable) continue;
        if (repairStatus_.find(u'\n') == std::u16string::npos)
            repairStatus_ +=
                u"\r\n次のアドレスは修正できない場所にあるため、そのまま残っています：";
        repairStatus_ += u"\r\n" + item.Label;
    }
    ui.Repaint();
    return true;
}

std::u16string RiskWizard::TargetPath() const {
    if (Overwrite) return FileName;
    return mPath::AddBackslash(SavePath) + SaveName;
}

std::u16string RiskWizard::SettingsSummary() const {
    std::u16string s = u"修正元ファイル名：" + FileName + u"\r\n";
    s += u"修正を行う項目数： " + decimal(CheckedCount()) + u"\r\n";
    s += u"保存先：" + (Overwrite ? FileName + u" (上書き保存)" : TargetPath()) + u"\r\n";
    switch (Output) {
        case RiskOutput::References:
            s += u"修正方法：通常コードでの符号化（JavaScript不使用）";
            break;
        case RiskOutput::Delete:
            s += u"修正方法：選択された非安全要素を削除";
            break;
        default:
            s += u"修正方法：JavaScript＋通常コードでの符号化";
            break;
    }
    return s;
}
