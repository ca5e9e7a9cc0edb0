// The HTML risk checker without widgets: the scan, the repair and the page flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>

#include "HtmlDecode.h"
#include "PageMeaning.h"
#include "TestSupport.h"
#include "common/AppContext.h"
#include "common/cIniControl.h"
#include "engine/HtmlSegments.h"
#include "engine/VeilmarkCore.h"
#include "engine/cSearchMA.h"
#include "platform/CodePage.h"
#include "veilmark/riskcheck/RiskWizard.h"
#include "veilmark/start/VeilmarkTexts.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::u8;
using testing_support::writeBytes;

namespace {

// Records what the wizard asks of its window; questions take queued answers (none: No).
class FakeUi final : public RiskCheckUi {
  public:
    // Keeps the wizard by reference so Repaint can read its status texts and RequestClose can ask
    // it; the wizard must outlive this object, which the fixture gets by declaring wizard_ before
    // ui_.
    explicit FakeUi(RiskWizard& wizard) : wizard_(wizard) {}
    void ShowPage(int page) override { pages.push_back(page); }
    // On each repaint the scan status and then the repair status are recorded, skipping empty
    // texts and a text equal to the last one kept; repaints showing reading, scanning, scanning
    // leave two entries, so expected lists name each change once.
    void Repaint() override {
        for (const std::u16string& s : {wizard_.ScanStatus(), wizard_.RepairStatus()})
            if (!s.empty() && (statuses.empty() || statuses.back() != s)) statuses.push_back(s);
    }
    void Warn(std::u16string_view text) override { warnings.emplace_back(text); }
    // Answers leave the queue from the front in the order the wizard asks; once it is empty every
    // further question gets No, so tests that queue nothing see each question refused.
    bool Ask(std::u16string_view text) override {
        questions.emplace_back(text);
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    // Once closed is true, the short-circuit keeps QueryClose from being asked again, so a later
    // request adds no question and cannot undo the close.
    void RequestClose() override { closed = closed || wizard_.QueryClose(*this); }
    // With stopAt set, the work of that page is stopped (Cancel) after the given number of
    // steps: 0 before it starts.
    void RunWork(Work work, std::function<void(bool)> finished) override {
        // A negative stopAt hands the work to the base class unchanged; any other value runs it
        // here, synchronously, so the resulting page is known as soon as Next returns.
        if (stopAt < 0) return RiskCheckUi::RunWork(std::move(work), std::move(finished));
        std::stop_source stop;
        int steps = 0;
        // With stopAt 0 the token is already stopped when the work is called, so it is cancelled
        // before its first step.
        if (stopAt == 0) stop.request_stop();
        // Each step repaints, recording its status, and requests the stop when the count reaches
        // stopAt; with stopAt 1 the first step records its status and then stops the rest.
        work(stop.get_token(), [&] {
            Repaint();
            if (++steps == stopAt) stop.request_stop();
        });
        // The wizard learns whether a stop was requested, not whether the work noticed it.
        finished(stop.stop_requested());
    }

    // Every page number passed to ShowPage, in order, including pages only passed through, such as
    // the work pages.
    std::vector<int> pages;
    std::vector<std::u16string> statuses, warnings, questions;
    std::deque<bool> answers;
    bool closed = false;
    // -1 never stops; 0 stops before the work starts; n stops after the n-th step.
    int stopAt = -1;

  private:
    RiskWizard& wizard_;
};

// Each test gets a temporary folder, an application context whose settings file lives in it, one
// wizard and a FakeUi watching it.
class RiskCheck : public testing::Test {
  protected:
    // Members are built in declaration order: dir_ first because the settings path comes from it,
    // then context_, whose settings the wizard takes, then the FakeUi that needs the wizard;
    // reordering the declarations would use members before they exist.
    RiskCheck()
        : context_(
              StartUp({.texts = VeilmarkTexts(), .settingsPath = u16(dir_.file("Veilmark.ini"))})),
          wizard_(context_.settings()),
          ui_(wizard_) {}

    // Writes the bytes as given, replacing any earlier file of that name, and returns the full
    // path for FileName.
    std::string page(const std::string& name, const std::string& utf8) {
        writeBytes(dir_.file(name), utf8);
        return dir_.file(name);
    }
    // Welcome, file page, scan of the page.
    void scan(const std::string& file) {
        // Expects the Welcome page: the first Next shows the file page, the second scans from it
        // and lands on Results or NothingFound.
        wizard_.FileName = u16(file);
        wizard_.Next(ui_);
        wizard_.Next(ui_);
    }
    // The same label format as the scan cases: the label, then [x] when checked and [ ] when not.
    std::vector<std::u16string> labels() const {
        std::vector<std::u16string> l;
        for (const RiskItem& item : wizard_.Items())
            l.push_back(item.Label + (item.Checked ? u" [x]" : u" [ ]"));
        return l;
    }

    TempDir dir_;
    AppContext context_;
    RiskWizard wizard_;
    FakeUi ui_;
};

// Suffixes the scan puts after an address: kFound for an item it can repair and checks, the other
// two for places it lists but leaves unchecked.
const std::u16string kFound = u" - メールアドレスを符号化せずに掲載";
const std::u16string kUnreachable =
    u" - スクリプトのコード・コメントやスタイルシートに記載（自動では修正できません）";
const std::u16string kShownAsTyped =
    u" - 文字参照がそのまま表示される要素（xmp など）に記載（自動では修正できません）";

}  // namespace

// ---- the scan ----

TEST_F(RiskCheck, ScanListsEachAddressOnceInPageOrderChecked) {
    struct Case {
        std::string page;
        std::vector<std::u16string> labels;
    } cases[] = {
        {"a@b.jp a@b.jp <b>a@b.jp</b> a@b.jp\r\n a@b.jp", {u"a@b.jp" + kFound + u" [x]"}},
        {"Ann@Host ann@host", {u"Ann@Host" + kFound + u" [x]", u"ann@host" + kFound + u" [x]"}},
        {"<p>z@c</p> x@a y@b x@a",
         {u"z@c" + kFound + u" [x]", u"x@a" + kFound + u" [x]", u"y@b" + kFound + u" [x]"}},
        // Addresses as people write them, in any script, found whole.
        {"jos\u00E9@example.com, bob+sales@example.org \u307E\u305F\u306F \u5C71\u7530@\u4F8B"
         "\u3048.jp",
         {u"jos\u00E9@example.com" + kFound + u" [x]", u"bob+sales@example.org" + kFound + u" [x]",
          u"\u5C71\u7530@\u4F8B\u3048.jp" + kFound + u" [x]"}},
        // What the repair cannot reach is listed with the reason, never checked: script code
        // and comments, style sheets, what a browser shows as typed.
        {"<script>s@t</script><style>u@v</style><!-- c@d --> t@u",
         {u"s@t" + kUnreachable + u" [ ]", u"u@v" + kUnreachable + u" [ ]",
          u"c@d" + kFound + u" [x]", u"t@u" + kFound + u" [x]"}},
        {"<script>var m = 's@t.jp'; // s@t.jp\n</script><xmp>q@r</xmp>",
         {u"s@t.jp" + kFound + u" [x]", u"s@t.jp" + kUnreachable + u" [ ]",
          u"q@r" + kShownAsTyped + u" [ ]"}},
    };
    // A new wizard and FakeUi per case, so neither items nor recorded statuses carry over; the
    // same file name is rewritten each time.
    for (const Case& c : cases) {
        RiskWizard wizard(context_.settings());
        FakeUi ui(wizard);
        wizard.FileName = u16(page("p.htm", c.page));
        // ScanFile is called directly and returns the page to show next, with no page change made.
        EXPECT_EQ(wizard.ScanFile(ui), RiskWizard::Results) << c.page;
        std::vector<std::u16string> got;
        for (const RiskItem& item : wizard.Items())
            got.push_back(item.Label + (item.Checked ? u" [x]" : u" [ ]"));
        EXPECT_EQ(got, c.labels) << c.page;
        // Every label must start with the search text and " - "; checking each item must leave it
        // checked exactly when it is repairable, so an unreachable item cannot be checked by hand
        // either.
        for (size_t i = 0; i < wizard.Items().size(); ++i) {
            const RiskItem& item = wizard.Items()[i];
            EXPECT_TRUE(item.Label.starts_with(item.SearchText + u" - "));
            wizard.SetChecked(i, true);
            EXPECT_EQ(item.Checked, item.Repairable) << u8(item.Label);
        }
        // The three statuses of a scan in order, each once because FakeUi drops repeats;
        // ScanStatus is empty once the scan ends.
        EXPECT_EQ(ui.statuses, (std::vector<std::u16string>{u"ファイル内容の読み取り中...",
                                                            u"ファイル内容のスキャン中...",
                                                            u"非安全要素一覧を作成中..."}));
        EXPECT_TRUE(wizard.ScanStatus().empty());
        EXPECT_TRUE(wizard.BackEnabled() && wizard.NextEnabled());
    }
}

TEST_F(RiskCheck, ScanSummaryCountsTheItems) {
    scan(page("p.htm", "<p>one@a.jp, two@b.jp and three@c.jp; one@a.jp again</p>"));
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::Results);
    EXPECT_EQ(wizard_.ScanSummary(),
              u"スキャンの結果、3 個の非安全要素が発見されました。\r\n"
              u"以下のリストに発見された非安全要素、原因を表示します。\r\n"
              u"修正を行う項目にはチェックを入れてください。");
}

TEST_F(RiskCheck, ScanWithoutAddressLeadsToTheNothingFoundPage) {
    // A lone "@", "x@" and "@y" are not addresses; an empty file leads to the same page.
    scan(page("p.htm", "<p>no at sign here, nor an address: @ x@ @y</p>"));
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::NothingFound);
    EXPECT_TRUE(wizard_.Items().empty());
    EXPECT_EQ(wizard_.ScanSummary(),
              u"スキャンの結果、非安全要素は発見されませんでした。\r\n"
              u"修正を行う項目を「追加」ボタンを使用して追加してください。");
    wizard_.FileName = u16(page("empty.htm", ""));
    EXPECT_EQ(wizard_.ScanFile(ui_), RiskWizard::NothingFound);
}

TEST_F(RiskCheck, RescanDiscardsHandMadeItems) {
    // After going back, scanning another file rebuilds the list from that file alone, so the
    // hand-made item is gone.
    scan(page("p.htm", "a@b"));
    wizard_.AddItem(u"Tel. 03-1234");
    wizard_.Back(ui_);
    ASSERT_EQ(wizard_.CurrentPage(), RiskWizard::FilePage);
    wizard_.FileName = u16(page("q.htm", "c@d"));
    wizard_.Next(ui_);
    EXPECT_EQ(labels(), std::vector<std::u16string>{u"c@d" + kFound + u" [x]"});
}

TEST_F(RiskCheck, HandMadeItemsAndChanges) {
    // After the scan item 0 is a@b and item 1 is c@d, then unchecked; AddItem appends an unchecked
    // a@b whose label is the bare text. ChangeItem renames an item, marks it changed by the user
    // and keeps its check; index 7 is past the end and changes nothing.
    scan(page("p.htm", "a@b c@d"));
    wizard_.SetChecked(1, false);
    wizard_.AddItem(u"a@b");  // hand-made items may repeat a text
    wizard_.ChangeItem(0, u"x@y");
    wizard_.ChangeItem(1, u"c@d.jp");
    wizard_.ChangeItem(7, u"nothing there");
    EXPECT_EQ(labels(),
              (std::vector<std::u16string>{u"x@y - ユーザーによる修正済 [x]",
                                           u"c@d.jp - ユーザーによる修正済 [ ]", u"a@b [ ]"}));
    // The search text follows the change, so the repair looks for x@y.
    EXPECT_EQ(wizard_.Items()[0].SearchText, u"x@y");
}

TEST_F(RiskCheck, AFileThatCannotBeReadIsNamedAndTheFilePageStays) {
    // A folder named like a page and a missing file both fail to read; each gives one warning
    // naming the path, an empty list and the file page again with Back and Next enabled.
    std::filesystem::create_directory(dir_.file("folder.htm"));
    for (const std::string& name : {dir_.file("missing.htm"), dir_.file("folder.htm")}) {
        RiskWizard wizard(context_.settings());
        FakeUi ui(wizard);
        wizard.FileName = u16(name);
        wizard.Next(ui);
        wizard.Next(ui);
        EXPECT_EQ(wizard.CurrentPage(), RiskWizard::FilePage);
        ASSERT_EQ(ui.warnings.size(), 1u);
        EXPECT_NE(ui.warnings[0].find(u16(name)), std::u16string::npos);
        EXPECT_TRUE(wizard.Items().empty());
        EXPECT_TRUE(wizard.BackEnabled() && wizard.NextEnabled());
    }
}

// ---- the repair ----

namespace {

// One item per text with both text members set to it and the remaining flag true; the tests below
// use these as checked items.
std::vector<RiskItem> checked(std::initializer_list<std::u16string> texts) {
    std::vector<RiskItem> items;
    for (const std::u16string& t : texts)
        items.push_back({t, t, true});
    return items;
}

// A new core with the fixed seed 7 on every call, so repeated repairs of one input give the same
// output; hex is passed through, 1 when not given.
std::u16string repair(std::u16string_view page, const std::vector<RiskItem>& items,
                      RiskOutput output, int hex = 1) {
    VeilmarkCore core;
    core.Seed(7);
    return RepairPage(core, page, items, output, hex);
}

// Plain addresses left outside script and style.
std::vector<std::u16string> plainAddresses(std::u16string_view page) {
    std::vector<std::u16string> found;
    ForEachHtmlSegment(page, [&](const HtmlSegment& s) {
        if (s.part == HtmlPart::RawText) return;
        const std::u16string_view part = page.substr(s.begin, s.end - s.begin);
        cSearchMA::ForEachAddress(
            part, [&](size_t b, size_t e) { found.emplace_back(part.substr(b, e - b)); });
    });
    return found;
}

const std::u16string kNotice(kDeletionNotice);

}  // namespace

TEST(RiskRepair, DeletionPutsTheNoticeWhereTheItemStood) {
    // The link's whole href attribute, name included, gives way to one notice, and the link text
    // to another.
    EXPECT_EQ(
        repair(u"<a href=\"mailto:a@b.jp\">a@b.jp</a>", checked({u"a@b.jp"}), RiskOutput::Delete),
        u"<a " + kNotice + u">" + kNotice + u"</a>");
    // The input keeps the attribute name while its "=" and quoted address become the notice; the
    // address inside the script stays as it stood.
    EXPECT_EQ(repair(u"<input value=\"a@b\"> a@b<script>a@b</script>", checked({u"a@b"}),
                     RiskOutput::Delete),
              u"<input value" + kNotice + u"> " + kNotice + u"<script>a@b</script>");
}

TEST(RiskRepair, ScriptOnlyInRunningTextAndReferencesEverywhereElse) {
    const std::u16string page =
        u"<title>a@b</title><a href=\"mailto:a@b\" title=\"a@b\">a@b</a>"
        u"<a href=\"mailto:a@b?subject=x\">x</a><!-- a@b --><input value=\"a@b\">"
        u"<textarea>a@b</textarea><select><option>a@b</option></select>"
        u"<noscript>a@b</noscript><svg><text>a@b</text></svg><template><p>a@b</p></template>"
        u"<p>see a@b.</p><script>var s='a@b';</script>"
        u"<style>/* a@b */</style>";
    // Both encoding outputs must leave no plain address outside script and style.
    for (RiskOutput output : {RiskOutput::References, RiskOutput::Script}) {
        const std::u16string out = repair(page, checked({u"a@b"}), output);
        EXPECT_EQ(plainAddresses(out), std::vector<std::u16string>{}) << u8(out);
        // The script's string keeps its value with the "@" escaped; style stays as it is.
        const size_t script = out.find(u"<script>var s='");
        ASSERT_NE(script, std::u16string::npos) << u8(out);
        const size_t close = out.find(u"';</script><style>/* a@b */</style>", script);
        ASSERT_NE(close, std::u16string::npos) << u8(out);
        // 15 is the length of "<script>var s='"; the text up to the closing "';" decodes, after
        // Unicode escapes, back to a@b.
        EXPECT_EQ(html_decode::unicodeEscapes(out.substr(script + 15, close - script - 15)),
                  u"a@b");
        // Counts every "<script": the page's own, plus, with Script output, one for the link text
        // and one for the paragraph, hence 3 against 1.
        size_t scripts = 0;
        for (size_t at = out.find(u"<script"); at != std::u16string::npos;
             at = out.find(u"<script", at + 1))
            ++scripts;
        // The link text and the paragraph run a script; nothing else does.
        EXPECT_EQ(scripts, output == RiskOutput::Script ? 3u : 1u) << u8(out);
        // With References the page must mean the same as before once its escapes are decoded.
        if (output == RiskOutput::References) {
            EXPECT_EQ(page_meaning::meaning(html_decode::unicodeEscapes(out)),
                      page_meaning::meaning(page))
                << u8(out);
        }
    }
}

TEST(RiskRepair, FormsInTheirOrder) {
    // The mail link is taken whole first, then a value that is exactly the item, then the rest.
    const std::u16string out = repair(u"<a href=\"mailto:a@b\">x</a><input value=\"a@b\">a@b",
                                      checked({u"a@b"}), RiskOutput::Script, 0);
    // The output still starts with the link's own tag and its one link decodes to mailto:a@b, so
    // the link is encoded whole.
    EXPECT_EQ(out.rfind(u"<a href=\"", 0), 0u) << u8(out);
    EXPECT_EQ(page_meaning::links(out), std::vector<std::u16string>{u"mailto:a@b"});
    const size_t input = out.find(u"<input value=\"");
    ASSERT_NE(input, std::u16string::npos);
    // The input tag closes before the first script, so its value is encoded in place, not by a
    // script.
    EXPECT_LT(out.find(u"\">", input), out.find(u"<script")) << u8(out);
    // 14 is the length of "<input value=\""; the value up to the next quote decodes back to a@b,
    // here with hex 0.
    EXPECT_EQ(page_meaning::decodeReferences(
                  out.substr(input + 14, out.find(u'"', input + 14) - input - 14), true),
              u"a@b");
}

TEST(RiskRepair, ItemsInsideLongerTextsUncheckedItemsAndEarlierReplacements) {
    // b@c inside a+b@c is replaced there; the later a+b@c then finds nothing.
    std::u16string out = repair(u"x a+b@c y", checked({u"b@c", u"a+b@c"}), RiskOutput::Delete);
    EXPECT_EQ(out, u"x a+" + kNotice + u" y");
    // An unchecked item stays as written; with none checked, References output returns the page
    // unchanged.
    std::vector<RiskItem> items = checked({u"a@b", u"c@d"});
    items[1].Checked = false;
    out = repair(u"a@b c@d", items, RiskOutput::Delete);
    EXPECT_EQ(out, kNotice + u" c@d");
    items[0].Checked = false;
    EXPECT_EQ(repair(u"a@b c@d", items, RiskOutput::References), u"a@b c@d");
    // A later item never breaks what an earlier one put in.
    out = repair(u"a@b 64", checked({u"a@b", u"64", u"#"}), RiskOutput::Delete);
    EXPECT_EQ(out, kNotice + u" " + kNotice);
}

TEST_F(RiskCheck, TheRepairWritesEachOutputChoiceInThePagesEncoding) {
    // A Shift_JIS page declared in its meta tag; the bytes before the address must come out
    // identical, so the page is read and written in its own encoding.
    const std::string sjis =
        "<html><head><meta charset=\"Shift_JIS\"></head><body>"
        "\x83\x81\x81\x5B\x83\x8B a@b.jp</body></html>";  // メール
    struct Case {
        RiskOutput output;
        bool script;
        bool notice;
    } cases[] = {{RiskOutput::References, false, false},
                 {RiskOutput::Script, true, false},
                 {RiskOutput::Delete, false, true}};
    // Each case writes a fresh copy of the page, scans it with a new wizard and writes to out.htm
    // beside it, leaving the source as it was.
    for (const Case& c : cases) {
        const std::string source = page("s.htm", sjis);
        RiskWizard wizard(context_.settings());
        FakeUi ui(wizard);
        wizard.FileName = u16(source);
        ASSERT_EQ(wizard.ScanFile(ui), RiskWizard::Results);
        wizard.SavePath = u16(dir_.path());
        wizard.SaveName = u"out.htm";
        wizard.Output = c.output;
        ASSERT_TRUE(wizard.CorrectFile(ui));
        EXPECT_EQ(readBytes(source), sjis);
        const std::string written = readBytes(dir_.file("out.htm"));
        EXPECT_NE(written.find("\x83\x81\x81\x5B\x83\x8B "), std::string::npos);
        EXPECT_EQ(written.find("a@b.jp"), std::string::npos);
        // A script appears only with Script output and the notice bytes only with Delete; no
        // output keeps the plain address.
        EXPECT_EQ(written.find("<script") != std::string::npos, c.script);
        EXPECT_EQ(written.find("\x8F\xEE\x95\xF1") != std::string::npos, c.notice);  // 情報
        // The final status is the completion text, and the item's repair and the file writing were
        // each shown along the way.
        EXPECT_EQ(ui.statuses.back(), u"作業完了！");
        EXPECT_NE(std::find(ui.statuses.begin(), ui.statuses.end(), u"実行中の作業：a@b.jpの修正"),
                  ui.statuses.end());
        EXPECT_NE(
            std::find(ui.statuses.begin(), ui.statuses.end(), u"実行中の作業：ファイルの書き出し"),
            ui.statuses.end());
    }
}

// The repaired page is the page as it stood but for its items: line ends, blank lines before
// the first and the end kept; with deletion a checked address in a script's string is hidden
// too, and the last page names what stayed.
TEST_F(RiskCheck, TheRepairKeepsThePageAsItStoodAndNamesWhatItLeft) {
    // Once with LF and once with CRLF ends, each with two blank lines before the first tag and one
    // line end after the last.
    for (const std::string eol : {"\n", "\r\n"}) {
        const std::string text = eol + eol + "<p>a@b.jp</p>" + eol + "<script>// c@d.jp" + eol +
                                 "var m = 'a@b.jp';</script>" + eol;
        RiskWizard wizard(context_.settings());
        FakeUi ui(wizard);
        wizard.FileName = u16(page("p.htm", text));
        ASSERT_EQ(wizard.ScanFile(ui), RiskWizard::Results);
        wizard.Overwrite = true;
        wizard.Output = RiskOutput::Delete;
        ASSERT_TRUE(wizard.CorrectFile(ui));
        const std::string written = readBytes(dir_.file("p.htm"));
        EXPECT_EQ(written.find("a@b.jp"), std::string::npos) << written;
        EXPECT_TRUE(written.starts_with(eol + eol + "<p>")) << written;
        EXPECT_TRUE(written.ends_with("</script>" + eol)) << written;
        // CRLF appears in the result only when the page had it, so no line end is converted.
        EXPECT_EQ(written.find("\r\n") != std::string::npos, eol == "\r\n") << written;
        // The address in the script comment stays, and the repair status afterwards names it with
        // the unreachable suffix.
        EXPECT_NE(wizard.RepairStatus().find(u"c@d.jp" + kUnreachable), std::u16string::npos);
    }
}

TEST_F(RiskCheck, AFileWithANulIsNoPage) {
    RiskWizard wizard(context_.settings());
    FakeUi ui(wizard);
    // The length 15 keeps the embedded NUL that a plain char pointer would end at; the warning
    // names NUL and the file page stays.
    wizard.FileName = u16(page("nul.htm", std::string("<p>a@b.jp\0</p>", 15)));
    EXPECT_EQ(wizard.ScanFile(ui), RiskWizard::FilePage);
    ASSERT_EQ(ui.warnings.size(), 1u);
    EXPECT_NE(ui.warnings[0].find(u"NUL"), std::u16string::npos);
    EXPECT_TRUE(wizard.Items().empty());
    EXPECT_TRUE(wizard.BackEnabled() && wizard.NextEnabled());
}

TEST_F(RiskCheck, TheTargetPath) {
    // Without Overwrite the target is SavePath and SaveName joined, with "/" added only when the
    // path lacks one at its end; with Overwrite it is FileName, whatever the save boxes hold.
    struct Case {
        bool overwrite;
        std::u16string path, name, target;
    } cases[] = {
        {false, u"/srv/site", u"a.htm", u"/srv/site/a.htm"},
        {false, u"/srv/site/", u"a.htm", u"/srv/site/a.htm"},
        {false, u"/", u"a.htm", u"/a.htm"},
        {true, u"/srv/site", u"a.htm", u"/in/page.htm"},
    };
    for (const Case& c : cases) {
        wizard_.FileName = u"/in/page.htm";
        wizard_.Overwrite = c.overwrite;
        wizard_.SavePath = c.path;
        wizard_.SaveName = c.name;
        EXPECT_EQ(wizard_.TargetPath(), c.target);
    }
}

TEST_F(RiskCheck, OverwritingReplacesTheScannedFile) {
    // With Overwrite the save path and name are ignored: the scanned file gets the repaired page
    // with nothing appended, and other.htm is never made.
    const std::string source = page("p.htm", "<p>a@b</p>");
    scan(source);
    wizard_.Overwrite = true;
    wizard_.SavePath = u16(dir_.path());
    wizard_.SaveName = u"other.htm";
    wizard_.Output = RiskOutput::Delete;
    ASSERT_TRUE(wizard_.CorrectFile(ui_));
    EXPECT_EQ(readBytes(source), "<p>" + u8(kNotice) + "</p>");  // nothing added at its end
    EXPECT_FALSE(std::filesystem::exists(dir_.file("other.htm")));
}

TEST_F(RiskCheck, ATargetThatCannotBeWrittenLeadsBackToTheSavePage) {
    // Scan, then the save page pointing into a folder that does not exist; two more Nexts reach
    // Confirm, whose Next runs the repair.
    const std::string source = page("p.htm", "<p>a@b</p>");
    scan(source);
    wizard_.Next(ui_);  // to the save page
    wizard_.SavePath = u16(dir_.file("no-such-folder"));
    wizard_.SaveName = u"out.htm";
    wizard_.Next(ui_);
    wizard_.Next(ui_);
    ASSERT_EQ(wizard_.CurrentPage(), RiskWizard::Confirm);
    wizard_.Next(ui_);
    // The failed write returns to the save page with one warning naming the full target and the
    // system text for ENOENT, leaves the source as it was and enables all three buttons.
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::SavePage);
    ASSERT_EQ(ui_.warnings.size(), 1u);
    EXPECT_NE(ui_.warnings[0].find(u16(dir_.file("no-such-folder/out.htm"))), std::u16string::npos);
    EXPECT_NE(ui_.warnings[0].find(u16(std::strerror(ENOENT))), std::u16string::npos);
    EXPECT_EQ(readBytes(source), "<p>a@b</p>");
    EXPECT_TRUE(wizard_.BackEnabled() && wizard_.NextEnabled() && wizard_.CancelEnabled());
}

// ---- the page flow ----

TEST_F(RiskCheck, NextAndBackFollowTheTable) {
    // Page numbers as recorded: 0 Welcome, 1 the file page, 2 the scan, 3 Results, 4 the save
    // page, 6 Confirm, 7 the repair, 8 the last page; Back from Results goes to 1, skipping the
    // scan page.
    EXPECT_FALSE(wizard_.BackEnabled());
    scan(page("p.htm", "a@b"));
    wizard_.Back(ui_);
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::FilePage);
    wizard_.Back(ui_);
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::Welcome);
    EXPECT_FALSE(wizard_.BackEnabled());
    wizard_.Next(ui_);
    wizard_.Next(ui_);  // 2, then 3
    wizard_.Next(ui_);
    // Overwrite lets the save page pass without a path or name.
    wizard_.Overwrite = true;
    wizard_.Next(ui_);
    wizard_.Next(ui_);  // 5, then 6
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::Confirm);
    for (int expected : {5, 4, 3}) {
        wizard_.Back(ui_);
        EXPECT_EQ(wizard_.CurrentPage(), expected);
    }
    // Four Nexts record five pages, 4 to 8, because the repair page moves on by itself once its
    // work ends.
    for (int i = 0; i < 4; ++i)
        wizard_.Next(ui_);
    EXPECT_EQ(ui_.pages,
              (std::vector<int>{1, 2, 3, 1, 0, 1, 2, 3, 4, 5, 6, 5, 4, 3, 4, 5, 6, 7, 8}));
    // On the last page only Next is enabled, and it closes without asking anything.
    EXPECT_TRUE(wizard_.Done());
    EXPECT_FALSE(wizard_.BackEnabled());
    EXPECT_TRUE(wizard_.NextEnabled());
    EXPECT_FALSE(wizard_.CancelEnabled());
    wizard_.Next(ui_);
    EXPECT_TRUE(ui_.closed);
    EXPECT_TRUE(ui_.questions.empty());
}

TEST_F(RiskCheck, NothingFoundThenHandMadeItems) {
    scan(page("p.htm", "nothing"));
    wizard_.Back(ui_);
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::FilePage);
    // The rescan lands on NothingFound again; the Next after it shows Results with an empty list.
    wizard_.Next(ui_);
    wizard_.Next(ui_);
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::Results);
    EXPECT_TRUE(wizard_.Items().empty());
    wizard_.AddItem(u"nothing");
    // The added item is unchecked, so Next asks whether to quit; the empty answer queue means No,
    // and once the item is checked Next reaches the save page.
    wizard_.Next(ui_);  // the added item is not checked: quit?  No.
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::Results);
    EXPECT_EQ(ui_.questions, std::vector<std::u16string>{
                                 u"修正を行う項目が一つも選択されていません。\r\n終了しますか？"});
    wizard_.SetChecked(0, true);
    wizard_.Next(ui_);
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::SavePage);
}

TEST_F(RiskCheck, WarningsKeepThePage) {
    // Next on the file page with no file name warns and keeps the page.
    wizard_.Next(ui_);
    wizard_.Next(ui_);
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::FilePage);
    wizard_.FileName = u16(page("p.htm", "a@b"));
    wizard_.Next(ui_);
    wizard_.Next(ui_);
    ASSERT_EQ(wizard_.CurrentPage(), RiskWizard::SavePage);
    // On the save page an empty path warns first, then with a path set the missing name warns;
    // each time the page stays.
    wizard_.Next(ui_);
    wizard_.SavePath = u"/srv";
    wizard_.Next(ui_);
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::SavePage);
    EXPECT_EQ(ui_.warnings,
              (std::vector<std::u16string>{u"スキャンを行うファイルを指定してください。",
                                           u"保存先が入力されていません。",
                                           u"ファイル名が入力されていません。"}));
    wizard_.SavePath.clear();
    // With Overwrite both boxes may stay empty: Confirm names the scanned file as target, marked
    // overwritten, and the script method since Output is never set here.
    wizard_.Overwrite = true;  // both boxes empty
    wizard_.Next(ui_);
    wizard_.Next(ui_);
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::Confirm);
    EXPECT_EQ(wizard_.SettingsText(),
              u"修正元ファイル名：" + u16(dir_.file("p.htm")) +
                  u"\r\n修正を行う項目数： 1\r\n保存先：" + u16(dir_.file("p.htm")) +
                  u" (上書き保存)\r\n修正方法：JavaScript＋通常コードでの符号化");
}

TEST_F(RiskCheck, SettingsSummaryLines) {
    // The third item is unchecked, so the count reads 2; the path ending in "/" joins the name
    // without a second slash.
    scan(page("p.htm", "a@b c@d e@f"));
    wizard_.SetChecked(2, false);
    wizard_.SavePath = u"/srv/site/";
    wizard_.SaveName = u"a.htm";
    const std::u16string head = u"修正元ファイル名：" + u16(dir_.file("p.htm")) +
                                u"\r\n修正を行う項目数： 2\r\n保存先：/srv/site/a.htm\r\n";
    // Only the method line changes with Output, one text per choice.
    for (const auto& [output, method] :
         {std::pair{RiskOutput::References, u"修正方法：通常コードでの符号化（JavaScript不使用）"},
          std::pair{RiskOutput::Script, u"修正方法：JavaScript＋通常コードでの符号化"},
          std::pair{RiskOutput::Delete, u"修正方法：選択された非安全要素を削除"}}) {
        wizard_.Output = output;
        EXPECT_EQ(wizard_.SettingsSummary(), head + method);
    }
}

TEST_F(RiskCheck, ClosingQuestionOnEachPage) {
    // QueryClose returns true without asking on pages 0, 1 and 8; on 3 to 6 it asks the one
    // question, gets No from the empty queue and returns false. Work pages 2 and 7 never stay
    // current after Next.
    const std::u16string repairQuestion = u"非安全要素除去を中止しますか？";
    const std::string file = page("p.htm", "a@b");
    // The pages reached by Next from the start, each asked to close once (No keeps it); before
    // the scan nothing is asked.
    const std::vector<std::pair<int, std::u16string>> expected = {{0, u""},
                                                                  {1, u""},
                                                                  {3, repairQuestion},
                                                                  {4, repairQuestion},
                                                                  {5, repairQuestion},
                                                                  {6, repairQuestion},
                                                                  {8, u""}};
    wizard_.FileName = u16(file);
    wizard_.Overwrite = true;
    for (const auto& [page, question] : expected) {
        ASSERT_EQ(wizard_.CurrentPage(), page);
        ui_.questions.clear();
        EXPECT_EQ(wizard_.QueryClose(ui_), question.empty());
        EXPECT_EQ(ui_.questions,
                  question.empty() ? std::vector<std::u16string>{} : std::vector{question});
        wizard_.Next(ui_);
    }
    // A page without addresses leads to NothingFound, where closing needs no question.
    RiskWizard nothing(context_.settings());
    FakeUi other(nothing);
    nothing.FileName = u16(page("n.htm", "none"));
    nothing.Next(other);
    nothing.Next(other);
    ASSERT_EQ(nothing.CurrentPage(), RiskWizard::NothingFound);
    EXPECT_TRUE(nothing.QueryClose(other));
    EXPECT_TRUE(other.questions.empty());
}

TEST_F(RiskCheck, YesToQuitIsFollowedByTheClosingQuestion) {
    scan(page("p.htm", "a@b"));
    wizard_.SetChecked(0, false);
    // Yes to quitting is followed by the closing question; No to it keeps Results and the window
    // open, while two Yes answers close it.
    ui_.answers = {true, false};
    wizard_.Next(ui_);
    EXPECT_EQ(ui_.questions, (std::vector<std::u16string>{
                                 u"修正を行う項目が一つも選択されていません。\r\n終了しますか？",
                                 u"非安全要素除去を中止しますか？"}));
    EXPECT_FALSE(ui_.closed);
    EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::Results);
    ui_.answers = {true, true};
    wizard_.Next(ui_);
    EXPECT_TRUE(ui_.closed);
}

// Cancel during the scan or the repair, before it starts or after its first step: the page
// before it shows again, the list of a stopped scan is empty, and no file is written.
TEST_F(RiskCheck, AStoppedScanOrRepairWritesNothingAndGoesBack) {
    // For stopAt 0 and 1: scan, go back to the file page and scan again with the stop set, which
    // returns to the file page with an empty list and Cancelled true.
    const std::string source = page("p.htm", "<p>a@b.jp c@d.jp</p>");
    for (const int stopAt : {0, 1}) {
        scan(source);
        ui_.stopAt = stopAt;
        wizard_.Back(ui_);
        wizard_.Next(ui_);
        EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::FilePage) << stopAt;
        EXPECT_TRUE(wizard_.Cancelled());
        EXPECT_TRUE(wizard_.Items().empty());
        EXPECT_TRUE(wizard_.BackEnabled() && wizard_.NextEnabled() && wizard_.CancelEnabled());
        ui_.stopAt = -1;
        // Without a stop the scan reaches Results again and clears Cancelled.
        wizard_.Next(ui_);
        ASSERT_EQ(wizard_.CurrentPage(), RiskWizard::Results);
        EXPECT_FALSE(wizard_.Cancelled());
        wizard_.Overwrite = true;
        for (int i = 0; i < 3; ++i)
            wizard_.Next(ui_);
        ASSERT_EQ(wizard_.CurrentPage(), RiskWizard::Confirm);
        // A stopped repair stays on Confirm, leaves the file untouched and warns about nothing.
        ui_.stopAt = stopAt;
        wizard_.Next(ui_);
        EXPECT_EQ(wizard_.CurrentPage(), RiskWizard::Confirm) << stopAt;
        EXPECT_TRUE(wizard_.Cancelled());
        EXPECT_EQ(readBytes(source), "<p>a@b.jp c@d.jp</p>");
        EXPECT_TRUE(ui_.warnings.empty());
        EXPECT_TRUE(wizard_.BackEnabled() && wizard_.NextEnabled() && !wizard_.Done());
        ui_.stopAt = -1;
        wizard_.Back(ui_);  // to the output page, then back to the file page for the next case
        // Three more Backs pass 4 and 3 and reach the file page, since Back from Results skips the
        // scan page.
        for (int i = 0; i < 3; ++i)
            wizard_.Back(ui_);
        ASSERT_EQ(wizard_.CurrentPage(), RiskWizard::FilePage);
        // Back to Welcome, where scan at the top of the loop expects to start.
        wizard_.Back(ui_);
    }
}
