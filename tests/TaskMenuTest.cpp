// The task menu and the page encoding window without their widgets.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>

#include "TestSupport.h"
#include "common/AppContext.h"
#include "common/cIniControl.h"
#include "veilmark/pageencode/PageEncodeForm.h"
#include "veilmark/start/VeilmarkTexts.h"
#include "veilmark/taskmenu/TaskMenu.h"

using testing_support::readBytes;
using testing_support::ScopedCwd;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::u8;
using testing_support::writeBytes;

// Each case gets its own folder, so nothing carries over between cases; a case with no ini text
// leaves Veilmark.ini absent, and the menu must then read as shown with language 0. In the rows,
// NoShowMenu=2 reads as false while Language=2 and Language=-1 both read as 1.
TEST(TaskMenu, ReadsItsSettingsAndWritesThemBack) {
    const struct {
        const char* ini;  // nullptr: no settings file
        bool noShowMenu;
        int language;
    } cases[] = {
        {nullptr, false, 0},
        {"[Setting.Menu]\r\nNoShowMenu=1\r\n[Setting.Main]\r\nLanguage=1\r\n", true, 1},
        {"[Setting.Menu]\r\nNoShowMenu=0\r\n[Setting.Main]\r\nLanguage=0\r\n", false, 0},
        // A value the box lacks, and values that are no number, read as defaults; any language
        // number other than 0 is English.
        {"[Setting.Menu]\r\nNoShowMenu=2\r\n[Setting.Main]\r\nLanguage=2\r\n", false, 1},
        {"[Setting.Menu]\r\nNoShowMenu=yes\r\n[Setting.Main]\r\nLanguage=en\r\n", false, 0},
        {"[Setting.Main]\r\nLanguage=-1\r\n", false, 1},
    };
    for (const auto& c : cases) {
        const TempDir dir;
        if (c.ini) writeBytes(dir.file("Veilmark.ini"), c.ini);
        const cIniControl settings(u16(dir.file("Veilmark.ini")));
        TaskMenu menu(settings);
        EXPECT_EQ(menu.NoShowMenu(), c.noShowMenu) << (c.ini ? c.ini : "no file");
        EXPECT_EQ(menu.LanguageIndex(), c.language) << (c.ini ? c.ini : "no file");

        // Save writes both keys even when no file existed before. Reading back with the default
        // "none" makes a missing key fail instead of passing as "0". The language is written as
        // "1" only for index 1.
        menu.Save(settings);
        EXPECT_EQ(settings.ReadINI(u"Setting.Menu", u"NoShowMenu", u"none"),
                  c.noShowMenu ? u"1" : u"0");
        EXPECT_EQ(settings.ReadINI(u"Setting.Main", u"Language", u"none"),
                  c.language == 1 ? u"1" : u"0");
        // Flipping the flag, saving, and reading it through a new TaskMenu shows that the value
        // goes through the file, not only the object in memory.
        menu.setNoShowMenu(!c.noShowMenu);
        menu.Save(settings);
        EXPECT_EQ(TaskMenu(settings).NoShowMenu(), !c.noShowMenu);
    }
}

// One row for each menu index; -1 means no item is selected. That is the only row where OK and
// double-click differ: OK asks to choose a task, a double click does nothing, and there is no item
// text (0). Items 5 and 6 are the only ones that open on a single click, and they share their
// description with the empty selection. Run's second argument is true for the OK button and false
// for a double click.
TEST(TaskMenu, ItemsTheirTextsAndWhatRunningThemDoes) {
    using A = TaskMenu::Action;
    const struct {
        int item;
        int text;
        int description;
        bool opensOnClick;
        A byOk;
        A byDoubleClick;
    } cases[] = {
        {-1, 0, 302, false, A::ChooseTask, A::Nothing},
        {0, 311, 331, false, A::OpenTask, A::OpenTask},
        {1, 312, 332, false, A::OpenTask, A::OpenTask},
        {2, 313, 333, false, A::OpenTask, A::OpenTask},
        {3, 600, 611, false, A::OpenTask, A::OpenTask},
        {4, 314, 334, false, A::ShowHelp, A::ShowHelp},
        {5, 315, 302, true, A::ShowWindow, A::ShowWindow},
        {6, 316, 302, true, A::ShowWindow, A::ShowWindow},
        {7, 317, 337, false, A::Settings, A::Settings},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TaskMenu::ItemText(c.item), c.text) << c.item;
        EXPECT_EQ(TaskMenu::DescriptionText(c.item), c.description) << c.item;
        EXPECT_EQ(TaskMenu::OpensOnClick(c.item), c.opensOnClick) << c.item;
        EXPECT_EQ(TaskMenu::Run(c.item, true), c.byOk) << c.item;
        EXPECT_EQ(TaskMenu::Run(c.item, false), c.byDoubleClick) << c.item;
    }
}

namespace {

// Notes every message; questions take the queued answers.
struct FakeUi final : PageEncodeUi, testing_support::QueuedAnswers {
    // Inform and Warn only record the text, so tests can check exactly which messages appeared;
    // Ask goes to the queue, which fails the test on any question with no queued answer.
    void Inform(std::u16string_view text) override { informed.emplace_back(text); }
    void Warn(std::u16string_view text) override { warnings.emplace_back(text); }
    bool Ask(std::u16string_view text) override { return ask(text); }
    std::vector<std::u16string> informed, warnings;
};

class PageEncode : public testing::Test {
  protected:
    void SetUp() override {
        // The context is built from StartUp with the Veilmark text table. The sample page is
        // rewritten in each test's own TempDir, so every test starts from kPage.
        context_.emplace(StartUp({.texts = VeilmarkTexts()}));
        writeBytes(dir.file("page.htm"), kPage);
    }
    // Language is shared context state and some tests switch to English. Restoring Japanese lets
    // the next test expect Japanese messages from the start.
    void TearDown() override { context_->setJapanese(true); }

    // The page's body came out coded: different bytes, the tags kept.
    static bool encoded(const std::string& bytes) {
        // Checks only that the bytes changed and the wrapper tags and final CR LF stayed where
        // they were; it does not check how the body was coded.
        return bytes != kPage && bytes.starts_with("<html><body><p>") &&
               bytes.ends_with("</p></body></html>\r\n");
    }

    static constexpr const char* kPage =
        "<html><body><p>Write to info@example.jp about your order, please.</p></body></html>\r\n";
    TempDir dir;
    std::optional<AppContext> context_;
};

}  // namespace

// Start needs a source and either a destination or the overwrite box; a destination without an
// extension ("b") counts. The destination box is disabled exactly when overwrite is checked.
TEST(PageEncodeForm, StartRuleAndOverwriteBox) {
    const struct {
        const char* source;
        const char* destination;
        bool overwrite;
        bool start;
    } cases[] = {
        {"", "", false, false},      {"a.htm", "", false, false}, {"a.htm", "", true, true},
        {"a.htm", "b", false, true}, {"", "b.htm", false, false}, {"", "b.htm", true, false},
    };
    for (const auto& c : cases) {
        const PageEncodeForm form{
            .source = u16(c.source), .destination = u16(c.destination), .overwrite = c.overwrite};
        EXPECT_EQ(form.StartEnabled(), c.start) << c.source << " " << c.destination;
        EXPECT_EQ(form.DestinationEnabled(), !c.overwrite);
    }
}

TEST_F(PageEncode, WritesTheDestinationAndSaysSoInEitherLanguage) {
    const std::u16string source = u16(dir.file("page.htm"));
    FakeUi ui;
    EXPECT_TRUE(
        (PageEncodeForm{.source = source, .destination = u16(dir.file("out.htm"))}.Run(ui)));
    EXPECT_TRUE(encoded(readBytes(dir.file("out.htm"))));
    EXPECT_EQ(readBytes(dir.file("page.htm")), kPage);
    ASSERT_EQ(ui.informed.size(), 1u);
    // The Japanese message is the source path as given, followed by the completion text, and the
    // source file itself stays unchanged.
    EXPECT_EQ(ui.informed[0], source + u16(" の符号化が完了しました。"));

    // The overwrite box writes over the source, whatever the destination box holds.
    context_->setJapanese(false);
    FakeUi english;
    // With overwrite set, "kept.htm" is never created. The English message puts CR LF between the
    // path and the text. No question is asked even though the target, the source, already exists.
    EXPECT_TRUE(
        (PageEncodeForm{.source = source, .destination = u"kept.htm", .overwrite = true}.Run(
            english)));
    EXPECT_TRUE(encoded(readBytes(dir.file("page.htm"))));
    EXPECT_FALSE(std::filesystem::exists(dir.file("kept.htm")));
    EXPECT_EQ(english.informed, std::vector{source + u"\r\nThis File was Encrypted."});
    EXPECT_TRUE(english.questions.empty());
}

TEST_F(PageEncode, AsksBeforeReplacingAnotherFile) {
    writeBytes(dir.file("out.htm"), "old");
    const PageEncodeForm form{.source = u16(dir.file("page.htm")),
                              .destination = u16(dir.file("out.htm"))};
    FakeUi no;
    no.answers = {false};
    // Declining returns false, leaves the old bytes, asks exactly one question naming the
    // destination path, and reports nothing.
    EXPECT_FALSE(form.Run(no));
    EXPECT_EQ(readBytes(dir.file("out.htm")), "old");
    EXPECT_EQ(no.questions, std::vector{u16(dir.file("out.htm")) +
                                        u16(" は既に存在します。上書きしてもよろしいですか？")});
    EXPECT_TRUE(no.informed.empty());

    FakeUi yes;
    yes.answers = {true};
    EXPECT_TRUE(form.Run(yes));
    EXPECT_TRUE(encoded(readBytes(dir.file("out.htm"))));

    // The source typed as its own destination is no other file: no question.
    FakeUi same;
    // A relative destination counts from the source's folder, so "page.htm" is the source itself
    // and needs no confirmation.
    EXPECT_TRUE((
        PageEncodeForm{.source = u16(dir.file("page.htm")), .destination = u"page.htm"}.Run(same)));
    EXPECT_TRUE(same.questions.empty());
    EXPECT_TRUE(encoded(readBytes(dir.file("page.htm"))));
}

// The cases are a missing source (ENOENT naming the source), a missing destination folder (ENOENT
// naming the destination), and a destination that is a folder (EISDIR naming that folder). Each
// warning must hold both the path and the system's error text.
TEST_F(PageEncode, FailuresNameTheFileAndTheReasonAndChangeNothing) {
    writeBytes(dir.file("out.htm"), "old");
    const struct {
        std::string source;
        std::string destination;
        std::string named;  // the file the warning names
        int error;
    } cases[] = {
        {dir.file("missing.htm"), dir.file("new.htm"), dir.file("missing.htm"), ENOENT},
        {dir.file("page.htm"), dir.file("no/such/folder/out.htm"),
         dir.file("no/such/folder/out.htm"), ENOENT},
        {dir.file("page.htm"), dir.path(), dir.path(), EISDIR},
    };
    for (const auto& c : cases) {
        FakeUi ui;
        EXPECT_FALSE(
            (PageEncodeForm{.source = u16(c.source), .destination = u16(c.destination)}.Run(ui)));
        ASSERT_EQ(ui.warnings.size(), 1u) << c.source;
        const std::string warning = u8(ui.warnings[0]);
        EXPECT_NE(warning.find(c.named), std::string::npos) << warning;
        EXPECT_NE(warning.find(std::strerror(c.error)), std::string::npos) << warning;
        EXPECT_TRUE(ui.informed.empty());
    }
    // After all three failures, neither existing file changed and the missing-source case left no
    // output behind.
    EXPECT_EQ(readBytes(dir.file("page.htm")), kPage);
    EXPECT_EQ(readBytes(dir.file("out.htm")), "old");
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.htm")));
}

TEST_F(PageEncode, RelativePathsCountFromTheCurrentFolderAndTheSourcesFolder) {
    std::filesystem::create_directory(dir.file("site"));
    writeBytes(dir.file("site/in.htm"), kPage);
    // ScopedCwd puts the old current folder back when the test ends, even after a failed
    // assertion.
    const ScopedCwd cwd(dir.path());
    FakeUi ui;
    // The source counts from the current folder, and "../out.htm" counts from the source's folder
    // site, so it lands at dir/out.htm.
    EXPECT_TRUE((PageEncodeForm{.source = u"site/in.htm", .destination = u"../out.htm"}.Run(ui)));
    EXPECT_TRUE(encoded(readBytes(dir.file("out.htm"))));
    // The message names the source as typed.
    EXPECT_EQ(ui.informed, std::vector{u16("site/in.htm の符号化が完了しました。")});

    // Written over, the relative source itself gets the coded page, not site/site/in.htm.
    FakeUi over;
    EXPECT_TRUE((PageEncodeForm{.source = u"site/in.htm", .overwrite = true}.Run(over)));
    EXPECT_TRUE(encoded(readBytes(dir.file("site/in.htm"))));
    EXPECT_FALSE(std::filesystem::exists(dir.file("site/site")));
    EXPECT_EQ(over.informed, std::vector{u16("site/in.htm の符号化が完了しました。")});

    // An existing destination is found the same way before it is replaced.
    FakeUi no;
    no.answers = {false};
    // out.htm exists from the first run, so it is found through the same relative rule and the
    // question comes up; the answer no stops the write.
    EXPECT_FALSE((PageEncodeForm{.source = u"site/in.htm", .destination = u"../out.htm"}.Run(no)));
    EXPECT_EQ(no.questions.size(), 1u);
}
