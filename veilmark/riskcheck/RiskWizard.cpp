/*
 * Drives the risk checker's wizard. Next and Back move between pages through page_, and back_ and
 * next_ gate them. The scan and the repair are each split in two: a start that resets state and
 * returns a work function, and a finish that takes the result back. The work fills a shared
 * ScanResult or RepairResult and writes progress_ as it goes, which ScanStatus and RepairStatus
 * read for the window. The work runs either through the UI's RunWork with a completion callback,
 * or on the calling thread through ScanFile and CorrectFile.
 */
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

// std::to_string gives ASCII digits, and each one is widened to a char16_t as it stands; 27
// becomes u"27".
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

// The risk checker's messages in the text table.
enum Message {
    kNoFile = 700,
    kNoFolder = 701,
    kNoName = 702,
    kNothingChecked = 703,
    kStopScan = 704,
    kStopRepair = 705,
    kUnreadable = 706,
    kUnwritable = 707,
    kHasNul = 708,
};

std::u16string message(Message m) {
    return ModuleMain::LoadText(m);
}

}  // namespace

// Filled by the scan's work, then read by finishScan. Both the work and the completion callback
// hold it through a shared_ptr. When hasNul is set, page has been cleared.
struct RiskWizard::ScanResult {
    platform::FileResult read;
    ModuleMain::TextFileSource source;
    std::u16string page;
    bool hasNul = false;
    std::vector<RiskItem> items;
};

// written is only meaningful when stopped is false; finishRepair is reached only in that case.
struct RiskWizard::RepairResult {
    bool stopped = false;  // before the target was written: it is as it was
    std::u16string target;
    platform::FileResult written;
};

// Returns the wizard to idle with both buttons enabled, and repaints before the warning so the
// page has already settled when the message shows.
void RiskWizard::fileFailed(RiskCheckUi& ui, std::u16string_view what, std::u16string_view path,
                            const platform::FileResult& result) {
    progress_.step = RiskProgress::Idle;
    back_ = next_ = true;
    ui.Repaint();
    ui.Warn(fileMessage(what, path, result));
}

// An out-of-range index or an unrepairable item is ignored, so an unrepairable item can never
// become checked.
void RiskWizard::SetChecked(size_t index, bool checked) {
    if (index < items_.size() && items_[index].Repairable) items_[index].Checked = checked;
}

void RiskWizard::AddItem(std::u16string_view text) {
    // Search text and label are both the text; the item starts unchecked and keeps the default
    // Repairable of true.
    items_.push_back({std::u16string(text), std::u16string(text), false});
}

// Checked is left as it was; only the text, the label and repairability change.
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

// Idle, Repairing and Writing give an empty line here.
std::u16string RiskWizard::ScanStatus() const {
    switch (progress_.step) {
        case RiskProgress::Reading:
            return u"ファイル内容の読み取り中...";
        case RiskProgress::Scanning:
            return u"ファイル内容のスキャン中...";
        case RiskProgress::Listing:
            return u"非安全要素一覧を作成中...";
        default:
            return {};
    }
}

// startRepair sets item to items_.size(), so this line is empty until the first item's turn.
// Outside a repair it falls back to repairDone_, which stays empty until finishRepair succeeds.
std::u16string RiskWizard::RepairStatus() const {
    switch (progress_.step) {
        case RiskProgress::Repairing: {
            const size_t item = progress_.item;
            if (item >= items_.size()) return {};
            return u"実行中の作業：" + items_[item].SearchText + u"の修正";
        }
        case RiskProgress::Writing:
            return u"実行中の作業：ファイルの書き出し";
        default:
            return repairDone_;
    }
}

// page_ is set before the UI is asked to show the page, so the UI reads the new page when it shows
// it.
void RiskWizard::go(RiskCheckUi& ui, int page) {
    page_ = page;
    ui.ShowPage(page);
}

// Used by the completion callbacks after a stop. It marks the work cancelled, re-enables both
// buttons and returns to the given page.
void RiskWizard::stopped(RiskCheckUi& ui, int page) {
    working_ = false;
    cancelled_ = true;
    progress_.step = RiskProgress::Idle;
    back_ = next_ = true;
    go(ui, page);
    ui.Repaint();
}

// startScan and startRepair clear next_, so Next does nothing while work runs.
void RiskWizard::Next(RiskCheckUi& ui) {
    if (!next_) return;
    switch (page_) {
        case Welcome:
            back_ = true;
            go(ui, FilePage);
            break;
        case FilePage: {
            if (FileName.empty()) {
                ui.Warn(message(kNoFile));
                break;
            }
            go(ui, Scanning);
            auto result = std::make_shared<ScanResult>();
            // The callback holds ui by reference, so ui must outlive the work. The shared result
            // keeps the ScanResult alive for both sides.
            ui.RunWork(startScan(ui, result), [this, &ui, result](bool stop) {
                if (stop) return stopped(ui, FilePage);
                go(ui, finishScan(ui, *result));
            });
            break;
        }
        case Results:
            // With nothing checked, Next asks first; a yes closes the window, and a no stays on
            // Results.
            if (CheckedCount() > 0) {
                go(ui, SavePage);
            } else if (ui.Ask(message(kNothingChecked))) {
                ui.RequestClose();
            }
            break;
        case SavePage:
            // Overwrite skips the folder and name checks, because TargetPath then uses FileName
            // alone.
            if (Overwrite) {
                go(ui, OutputPage);
            } else if (SavePath.empty()) {
                ui.Warn(message(kNoFolder));
            } else if (SaveName.empty()) {
                ui.Warn(message(kNoName));
            } else {
                go(ui, OutputPage);
            }
            break;
        case OutputPage:
            // Built when leaving the output page, so Confirm shows the choices as they stand now.
            settingsText_ = SettingsSummary();
            go(ui, Confirm);
            break;
        case Confirm: {
            go(ui, Repairing);
            auto result = std::make_shared<RepairResult>();
            // A stop that comes once the target is written is too late: the repair is done.
            ui.RunWork(startRepair(ui, result), [this, &ui, result](bool) {
                // The callback's own stop flag is ignored. Only result->stopped, set when the stop
                // came before writing, counts as a stop.
                if (result->stopped) return stopped(ui, Confirm);
                if (!finishRepair(ui, *result)) {
                    go(ui, SavePage);  // another place, or the same after the cause is fixed
                    return;
                }
                go(ui, Finished);
                // Once finished, Back is off and Next closes the window.
                back_ = false;
                next_ = true;
                done_ = true;
                cancel_ = false;
                ui.Repaint();
            });
            break;
        }
        case Finished:
            ui.RequestClose();
            break;
        case NothingFound:
            // From the empty result, Next goes to Results, where items can still be added by hand.
            go(ui, Results);
            break;
        default:
            break;  // the scan and the repair run with Next disabled
    }
}

void RiskWizard::Back(RiskCheckUi& ui) {
    if (!back_) return;
    // NothingFound counts as Scanning, so Back from it goes one page below Scanning. Reaching
    // Welcome or below clamps there and disables Back.
    int page = (page_ == NothingFound ? Scanning : page_) - 1;
    if (page <= Welcome) {
        page = Welcome;
        back_ = false;
    }
    // A page just above Scanning would step back onto Scanning, so it lands on FilePage instead.
    if (page == Scanning) page = FilePage;  // the scanning page is never shown by Back
    go(ui, page);
}

bool RiskWizard::QueryClose(RiskCheckUi& ui) {
    // Before a scan nothing is under way that a close would stop.
    if (page_ < Scanning || page_ == Finished || page_ == NothingFound) return true;
    // Scanning itself asks with the scan message; any later page still under way asks with the
    // repair message.
    return ui.Ask(message(page_ > Scanning ? kStopRepair : kStopScan));
}

// Runs the scan on the calling thread. The default stop_token is never requested, and each step
// repaints.
int RiskWizard::ScanFile(RiskCheckUi& ui) {
    auto result = std::make_shared<ScanResult>();
    startScan(ui, result)({}, [&ui] { ui.Repaint(); });
    return finishScan(ui, *result);
}

// The previous list, page and source are cleared before the work runs, so a failed scan leaves no
// items.
RiskCheckUi::Work RiskWizard::startScan(RiskCheckUi& ui, std::shared_ptr<ScanResult> result) {
    back_ = next_ = false;
    working_ = true;
    cancelled_ = false;
    items_.clear();
    pageText_.clear();
    source_ = {};
    progress_.start(RiskProgress::Reading, 0);
    ui.Repaint();
    // The work captures FileName by value and progress_ by reference; it writes progress_ and
    // result, and no other wizard member.
    return [result, file = FileName, &progress = progress_](std::stop_token stop,
                                                            const std::function<void()>& stepped) {
        ScanResult& r = *result;
        // The page as it stands, line ends and all: the repair changes nothing but its items.
        r.read = ModuleMain::ReadTextFileSource(file, r.source, true);
        if (r.read) r.page = ModuleMain::DecodePageAsItStands(r.source);
        r.source.bytes.clear();  // the text is enough; the encoding and mode stay
        r.source.bytes.shrink_to_fit();
        // A failed read or a stop returns what there is. finishScan checks only read; a stop is
        // handled by the caller's callback.
        if (!r.read || stop.stop_requested()) return;
        // A page with a NUL character is refused and its text dropped; finishScan warns and
        // returns to FilePage.
        if (r.page.find(u'\0') != std::u16string::npos) {
            r.hasNul = true;
            r.page.clear();
            return;
        }
        // The total is the page length, and done advances to each segment's end.
        progress.start(RiskProgress::Scanning, r.page.size());
        stepped();
        // Every address a harvester reads in the source. In scripts and structured data only
        // those inside strings can be repaired; the rest of a script, a style sheet and what a
        // browser shows as typed are listed with the reason, not to be checked.
        std::vector<std::pair<std::u16string_view, std::u16string_view>> found;  // address, reason
        const std::u16string_view page = r.page;
        std::u16string_view markup;
        const auto addressesIn = [&found](std::u16string_view text, std::u16string_view reason) {
            cSearchMA::ForEachAddress(text, [&](size_t begin, size_t end) {
                found.emplace_back(text.substr(begin, end - begin), reason);
            });
        };
        ForEachHtmlSegment(page, [&](const HtmlSegment& s) {
            if (stop.stop_requested()) return;
            progress.done = s.end;
            const std::u16string_view part = page.substr(s.begin, s.end - s.begin);
            // The last markup is kept so that KindAfter sees the tag that opens the raw text that
            // follows.
            if (s.part == HtmlPart::Markup) markup = part;
            if (s.part == HtmlPart::LiteralText) return addressesIn(part, kShownAsTyped);
            if (s.part != HtmlPart::RawText) return addressesIn(part, kPlain);
            const script_strings::ScriptKind kind = script_strings::KindAfter(markup);
            if (kind == script_strings::ScriptKind::Other) return addressesIn(part, kUnreachable);
            // The strings' addresses, then what stands between the strings.
            size_t done = 0;
            for (const auto& a : script_strings::AddressesInStrings(part, kind)) {
                addressesIn(part.substr(done, a.begin - done), kUnreachable);
                found.emplace_back(part.substr(a.begin, a.end - a.begin), kPlain);
                done = a.end;
            }
            addressesIn(part.substr(done), kUnreachable);
        });
        if (found.empty() || stop.stop_requested()) return;
        progress.start(RiskProgress::Listing, found.size());
        stepped();
        // Deduplicated by address and repairability. The same address inside a string and
        // elsewhere in a script gives two lines, one checked and one not. First appearance keeps
        // the order.
        std::set<std::pair<std::u16string_view, bool>> listed;
        for (const auto& [address, reason] : found) {
            ++progress.done;
            const bool repairable = reason == kPlain;
            if (!listed.emplace(address, repairable).second) continue;
            // Checked starts equal to repairable, so every repairable address is checked at first.
            r.items.push_back({std::u16string(address),
                               std::u16string(address) + u" - " + std::u16string(reason),
                               repairable, repairable});
        }
    };
}

int RiskWizard::finishScan(RiskCheckUi& ui, ScanResult& result) {
    working_ = false;
    // The source is kept even when the read failed or the page held NUL.
    source_ = std::move(result.source);
    if (!result.read) {
        fileFailed(ui, message(kUnreadable), FileName, result.read);
        return FilePage;
    }
    if (result.hasNul) {
        progress_.step = RiskProgress::Idle;
        back_ = next_ = true;
        ui.Repaint();
        ui.Warn(message(kHasNul) + u"\r\n" + ModuleMain::OneLine(FileName));
        return FilePage;
    }
    pageText_ = std::move(result.page);
    items_ = std::move(result.items);
    int nextPage = NothingFound;
    if (!items_.empty()) {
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
    progress_.step = RiskProgress::Idle;
    back_ = next_ = true;
    ui.Repaint();
    return nextPage;
}

// Runs the repair and the write on the calling thread, with repaints as its steps.
bool RiskWizard::CorrectFile(RiskCheckUi& ui) {
    auto result = std::make_shared<RepairResult>();
    startRepair(ui, result)({}, [&ui] { ui.Repaint(); });
    return finishRepair(ui, *result);
}

// The target is fixed at the start and counted against the checked items.
RiskCheckUi::Work RiskWizard::startRepair(RiskCheckUi& ui, std::shared_ptr<RepairResult> result) {
    back_ = next_ = false;
    working_ = true;
    cancelled_ = false;
    repairDone_.clear();
    result->target = TargetPath();
    progress_.start(RiskProgress::Repairing, CheckedCount());
    progress_.item = items_.size();
    ui.Repaint();
    const int useHexCode =
        setting_keys::Read(settings_, setting_keys::kUseHexCode, setting_keys::Reader::RiskRepair);
    std::optional<unsigned> mode;
    // A mode of 0 means none, passed as an empty optional to WriteTextFile.
    if (source_.mode != 0) mode = source_.mode;
    // The page, the list and the output stay as they are while the work runs: the window
    // shows no control that changes them until it has ended.
    return [this, result, useHexCode, mode, encoding = source_.encoding](
               std::stop_token stop, const std::function<void()>& stepped) {
        VeilmarkCore core;
        size_t at = 0;  // the list index after the item last repaired
        const std::u16string repaired = RepairPage(
            core, pageText_, items_, Output, useHexCode,
            [&](std::u16string_view item) {
                // onItem gives only the text. RepairPage calls it for the checked, non-empty items
                // in list order, so walking forward to the next checked item with that text keeps
                // at aligned, duplicates included.
                while (at < items_.size() && !(items_[at].Checked && items_[at].SearchText == item))
                    ++at;
                progress_.item = at++;
                ++progress_.done;
                stepped();
            },
            stop);
        // After a stop, nothing is written and the target stays as it was.
        if (stop.stop_requested()) {
            result->stopped = true;
            return;
        }
        progress_.step = RiskProgress::Writing;
        stepped();
        result->written = ModuleMain::WriteTextFile(result->target, repaired, mode, encoding, "");
    };
}

// Only the write is checked here; a stop was handled by the caller before this.
bool RiskWizard::finishRepair(RiskCheckUi& ui, const RepairResult& result) {
    working_ = false;
    if (!result.written) {
        fileFailed(ui, message(kUnwritable), result.target, result.written);
        return false;
    }
    progress_.step = RiskProgress::Idle;
    repairDone_ = u"作業完了！";
    // What stays as it was, and why.
    for (const RiskItem& item : items_) {
        if (item.Repairable) continue;
        // The header is added once: the first unrepairable item finds no line break yet in
        // repairDone_.
        if (repairDone_.find(u'\n') == std::u16string::npos)
            repairDone_ += u"\r\n次のアドレスは修正できない場所にあるため、そのまま残っています：";
        repairDone_ += u"\r\n" + item.Label;
    }
    ui.Repaint();
    return true;
}

std::u16string RiskWizard::TargetPath() const {
    if (Overwrite) return FileName;
    return mPath::AddBackslash(SavePath) + SaveName;
}

// Any Output other than References or Delete reads as the script choice, as the default branch
// shows.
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
