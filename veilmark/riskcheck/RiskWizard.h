#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "common/ModuleMain.h"
#include "veilmark/riskcheck/RiskRepair.h"

class cIniControl;

// What the risk checker's window does for its wizard: the wizard decides, the window shows.
class RiskCheckUi {
  public:
    virtual ~RiskCheckUi() = default;
    // The page of this number is the one shown.
    virtual void ShowPage(int page) = 0;
    // The wizard's state changed while it works (status lines, buttons): paint it now.
    virtual void Repaint() = 0;
    virtual void Warn(std::u16string_view text) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool Ask(std::u16string_view text) = 0;
    // Close the window as its close box would, through QueryClose.
    virtual void RequestClose() = 0;
    // Long work (the scan, the repair): work runs, then finished on this side with whether it
    // was stopped. work touches nothing of the wizard's but what it is given and calls stepped
    // when its status line changes. The window runs it on a worker thread; this runs it here.
    using Work = std::function<void(std::stop_token, const std::function<void()>& stepped)>;
    virtual void RunWork(Work work, std::function<void(bool stopped)> finished) {
        work({}, [this] { Repaint(); });
        finished(false);
    }
};

// How far the scan or the repair has come: written by the work, read by the window.
struct RiskProgress {
    enum Step { Idle, Reading, Scanning, Listing, Repairing, Writing };
    std::atomic<int> step{Idle};
    std::atomic<size_t> done{0};
    std::atomic<size_t> total{0};
    std::atomic<size_t> item{0};  // the list index of the item being repaired

    void start(Step s, size_t all) {
        done = 0;
        total = all;
        step = s;
    }
};

// The HTML risk checker without its widgets: the ten pages and their flow, the scan of a page
// for plain mail addresses, the list the user works on and the repair that writes the copy.
class RiskWizard final {
  public:
    static constexpr std::u16string_view kTitle = u"HTML リスク チェッカー";
    enum Page {
        Welcome = 0,
        FilePage = 1,
        Scanning = 2,
        Results = 3,
        SavePage = 4,
        OutputPage = 5,
        Confirm = 6,
        Repairing = 7,
        Finished = 8,
        NothingFound = 9
    };

    explicit RiskWizard(const cIniControl& settings) : settings_(settings) {}
    RiskWizard(const RiskWizard&) = delete;
    RiskWizard& operator=(const RiskWizard&) = delete;

    // The fields the window binds to its boxes.
    std::u16string FileName;  // TxtFileName
    std::u16string SavePath;  // TxtSavePath
    std::u16string SaveName;  // TxtSaveName
    bool Overwrite = false;   // ChkFrame04
    RiskOutput Output = RiskOutput::Script;

    int CurrentPage() const { return page_; }
    bool BackEnabled() const { return back_; }
    bool NextEnabled() const { return next_; }
    bool CancelEnabled() const { return cancel_; }
    // The scan or the repair is running: Cancel stops it.
    bool Working() const { return working_; }
    // The last scan or repair was stopped before its end.
    bool Cancelled() const { return cancelled_; }
    const RiskProgress& Progress() const { return progress_; }
    // After the repair Next reads "完了(&F)" and closes the window.
    bool Done() const { return done_; }
    std::u16string ScanStatus() const;                                    // Lbl(7)
    const std::u16string& ScanSummary() const { return summary_; }        // Lbl(9)
    std::u16string RepairStatus() const;                                  // Lbl(21)
    const std::u16string& SettingsText() const { return settingsText_; }  // txtSettings

    const std::vector<RiskItem>& Items() const { return items_; }
    const std::u16string& PageText() const { return pageText_; }
    void SetChecked(size_t index, bool checked);
    // A hand-made item: label and search text are the text, not checked.
    void AddItem(std::u16string_view text);
    // The item's text replaced; it keeps its check mark. An index outside the list does nothing.
    void ChangeItem(size_t index, std::u16string_view text);
    size_t CheckedCount() const;

    void Next(RiskCheckUi& ui);
    void Back(RiskCheckUi& ui);
    // The closing rule: true when the window may close (asking first where a page needs it).
    bool QueryClose(RiskCheckUi& ui);

    // Reads FileName and lists its plain mail addresses; gives the page to show next: the
    // results, nothing found, or the file page again when the file cannot be read. Runs to its
    // end here; Next runs it through the window's RunWork.
    int ScanFile(RiskCheckUi& ui);
    // Repairs the page and writes the target, in the encoding the page was read in; false,
    // after a message, when it cannot be written (the target keeps its old content).
    bool CorrectFile(RiskCheckUi& ui);

    // Where the repair writes: the scanned file when overwriting, else folder "/" name.
    std::u16string TargetPath() const;
    // The four lines of the confirmation page.
    std::u16string SettingsSummary() const;

    struct ScanResult;
    struct RepairResult;

  private:
    void go(RiskCheckUi& ui, int page);
    // Each long step: its start and its end here, its work for RunWork in between.
    RiskCheckUi::Work startScan(RiskCheckUi& ui, std::shared_ptr<ScanResult> result);
    int finishScan(RiskCheckUi& ui, ScanResult& result);
    RiskCheckUi::Work startRepair(RiskCheckUi& ui, std::shared_ptr<RepairResult> result);
    bool finishRepair(RiskCheckUi& ui, const RepairResult& result);
    void stopped(RiskCheckUi& ui, int page);
    // A file that cannot be read or written: its step's status goes, both buttons work again
    // and the reason is shown.
    void fileFailed(RiskCheckUi& ui, std::u16string_view what, std::u16string_view path,
                    const platform::FileResult& result);

    const cIniControl& settings_;
    int page_ = Welcome;
    bool back_ = false;
    bool next_ = true;
    bool cancel_ = true;
    bool done_ = false;
    bool working_ = false;
    bool cancelled_ = false;
    RiskProgress progress_;
    std::u16string summary_;
    std::u16string repairDone_;  // the repair's last status: done, and what stayed
    std::u16string settingsText_;
    std::vector<RiskItem> items_;
    std::u16string pageText_;
    ModuleMain::TextFileSource source_;  // the scanned page's encoding and mode
};
