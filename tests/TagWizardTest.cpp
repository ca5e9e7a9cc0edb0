// The send-mail tag wizard without its window: the page flow, the closing rules and the tags.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

#include "HtmlDecode.h"
#include "TestSupport.h"
#include "common/cIniControl.h"
#include "veilmark/tagwizard/MailTagBuilder.h"
#include "veilmark/tagwizard/TagWizardFlow.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::u8;
using testing_support::writeBytes;

namespace {

// Notes every warning and question; questions take the queued answers.
struct FakeUi final : TagWizardUi, testing_support::QueuedAnswers {
    // Each warning is kept in order so a test can compare the full list.
    void Warn(std::u16string_view text) override { warnings.emplace_back(text); }
    // Each question is passed to QueuedAnswers, which records it in questions and answers it from
    // the queued answers.
    bool Ask(std::u16string_view text) override { return ask(text); }
    // Counts how many times the building page was announced.
    void Building() override { ++buildings; }

    std::vector<std::u16string> warnings;
    int buildings = 0;
};

// dir is declared before settings and settings before flow, so the settings file path exists
// before the flow reads it.
class TagWizardFlowTest : public testing::Test {
  protected:
    // Complete choices: shown only, a real address, the given style and a text.
    void fill(int style) {
        MailTagChoices& c = flow.Choices();
        c.address = u"info@example.jp";
        c.style = style;
        c.text = u"Mail us";
    }
    // Next from page 0 until page is current.
    void walkTo(int page) {
        FakeUi quiet;
        // At most ten Next calls are made, so a flow that never reaches the page ends the loop and
        // then fails the assertion instead of spinning.
        for (int steps = 0; flow.CurrentPage() != page && steps < 10; ++steps)
            flow.Next(quiet);
        ASSERT_EQ(flow.CurrentPage(), page);
        // No warning or question is expected, which confirms the choices were complete at each
        // page.
        ASSERT_TRUE(quiet.warnings.empty() && quiet.questions.empty());
    }
    std::string ini() { return readBytes(dir.file("Veilmark.ini")); }

    TempDir dir;
    cIniControl settings{u16(dir.file("Veilmark.ini"))};
    TagWizardFlow flow{settings};
};

// These are the warnings for a missing folder or file name on page 1, and for a missing address on
// page 2.
const std::u16string kNoFolder = u"保存先が入力されていません";
const std::u16string kNoFileName = u"ファイル名が入力されていません";
const std::u16string kNoAddress = u"送信先メールアドレスを入力してください。";
// An address containing a double quote, an angle bracket or a line break is refused with a
// warning. A doubtful address only gets the kNotAnAddress question, where Yes lets the user go on.
const std::u16string kBreaksTag = u"送信先メールアドレスに「\"」「<」「>」や改行は使えません。";
const std::u16string kNotAnAddress =
    u"入力された文字列はメールアドレスでない可能性があります。\r\n続行しますか？";
// The text page refuses to go on with an empty text.
const std::u16string kNoText = u"表示する文章が入力されていません。";

}  // namespace

TEST_F(TagWizardFlowTest, OpensOnTheWelcomePageWithTheStoredOutputType) {
    EXPECT_EQ(flow.CurrentPage(), 0);
    EXPECT_FALSE(flow.BackEnabled());
    EXPECT_TRUE(flow.NextEnabled());
    EXPECT_TRUE(flow.CancelEnabled());
    EXPECT_FALSE(flow.Finishes());
    // With no settings file, the defaults are output type 2, style 0, and showing the tag rather
    // than saving it.
    EXPECT_EQ(flow.Choices().encodeType, 2);
    EXPECT_EQ(flow.Choices().style, 0);
    EXPECT_FALSE(flow.Choices().saveToFile);
    for (const auto& [stored, read] :
         std::vector<std::pair<std::string, int>>{{"4", 4}, {"0", 0}, {"5", 2}, {"x", 2}}) {
        writeBytes(dir.file("Veilmark.ini"), "[Setting.Main]\r\nEncodeType=" + stored + "\r\n");
        EXPECT_EQ(TagWizardFlow(settings).Choices().encodeType, read) << stored;
    }
}

TEST_F(TagWizardFlowTest, EveryEdgeOfThePages) {
    struct Case {
        const char* what;
        int start;
        int style;
        std::function<void(MailTagChoices&)> change;
        bool back;
        std::deque<bool> answers;
        int page;
        std::u16string warning;
        std::u16string question;
    };
    // This change leaves the complete choices as they are.
    const auto none = [](MailTagChoices&) {};
    // saveTo turns on saving with the given folder and name. The string literals are captured by
    // value as pointers.
    const auto saveTo = [](const char16_t* folder, const char16_t* name) {
        return [=](MailTagChoices& c) {
            c.saveToFile = true;
            c.folder = folder;
            c.fileName = name;
        };
    };
    const auto address = [](const char16_t* a) {
        return [=](MailTagChoices& c) { c.address = a; };
    };
    const std::vector<Case> cases = {
        {"welcome to output", 0, 0, none, false, {}, 1, {}, {}},
        {"output back to welcome", 1, 0, none, true, {}, 0, {}, {}},
        {"shown only: the file texts are not tested",
         1,
         0,
         [](MailTagChoices& c) { c.folder = c.fileName = {}; },
         false,
         {},
         2,
         {},
         {}},
        {"saved without a folder", 1, 0, saveTo(u"", u"tag.htm"), false, {}, 1, kNoFolder, {}},
        {"saved without a name", 1, 0, saveTo(u"/x", u""), false, {}, 1, kNoFileName, {}},
        {"saved with both", 1, 0, saveTo(u"/x", u"tag.htm"), false, {}, 2, {}, {}},
        {"address back to output", 2, 0, none, true, {}, 1, {}, {}},
        {"no address", 2, 0, address(u""), false, {}, 2, kNoAddress, {}},
        {"a quote in the address", 2, 0, address(u"a\"b@c.jp"), false, {}, 2, kBreaksTag, {}},
        {"angle brackets, not even an address",
         2,
         0,
         address(u"<ab>"),
         false,
         {},
         2,
         kBreaksTag,
         {}},
        {"a line break in the address",
         2,
         0,
         address(u"a@b.jp\r\nc"),
         false,
         {},
         2,
         kBreaksTag,
         {}},
        {"no address found, No", 2, 0, address(u"someone"), false, {false}, 2, {}, kNotAnAddress},
        {"no address found, Yes", 2, 0, address(u"someone"), false, {true}, 3, {}, kNotAnAddress},
        {"an address", 2, 0, address(u"a.b-c@example.co.jp"), false, {}, 3, {}, {}},
        {"type to style", 3, 0, none, false, {}, 4, {}, {}},
        {"type back to address", 3, 0, none, true, {}, 2, {}, {}},
        {"the address shown: the text page is skipped", 4, 0, none, false, {}, 6, {}, {}},
        {"a text shown", 4, 1, none, false, {}, 5, {}, {}},
        {"a text with tags shown", 4, 2, none, false, {}, 5, {}, {}},
        {"style back to type", 4, 1, none, true, {}, 3, {}, {}},
        {"no text", 5, 1, [](MailTagChoices& c) { c.text.clear(); }, false, {}, 5, kNoText, {}},
        {"text to ready", 5, 2, none, false, {}, 6, {}, {}},
        {"text back to style", 5, 1, none, true, {}, 4, {}, {}},
        {"ready back past the skipped text page", 6, 0, none, true, {}, 4, {}, {}},
        {"ready back to the text page", 6, 1, none, true, {}, 5, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TagWizardFlow wizard(settings);
        MailTagChoices& choices = wizard.Choices();
        choices.address = u"info@example.jp";
        choices.style = c.style;
        choices.text = u"Mail us";
        FakeUi quiet;
        // Complete choices let Next move forward without a warning until the start page is
        // reached. Style 0 skips page 5, and no case starts there with style 0.
        while (wizard.CurrentPage() < c.start)
            wizard.Next(quiet);
        ASSERT_EQ(wizard.CurrentPage(), c.start);
        // The choice is changed only after the start page is reached, so only the step under test
        // sees it.
        c.change(choices);
        FakeUi ui;
        ui.answers = c.answers;
        if (c.back)
            wizard.Back();
        else
            EXPECT_FALSE(wizard.Next(ui));
        EXPECT_EQ(wizard.CurrentPage(), c.page);
        EXPECT_EQ(ui.warnings,
                  c.warning.empty() ? std::vector<std::u16string>{} : std::vector{c.warning});
        EXPECT_EQ(ui.questions,
                  c.question.empty() ? std::vector<std::u16string>{} : std::vector{c.question});
        // An empty queue shows that every queued answer was used, meaning the question was asked
        // exactly as often as scripted.
        EXPECT_TRUE(ui.answers.empty());
        EXPECT_EQ(wizard.BackEnabled(), c.page != 0);
        // No case gets past page 6, so no tag has been built.
        EXPECT_EQ(wizard.Tag(), u"");
    }
}

TEST_F(TagWizardFlowTest, ReadyPageBuildsTheTagAndTheLastPageIsFinal) {
    fill(1);
    // Style 1 makes the walk pass through text page 5 before reaching page 6.
    walkTo(6);
    FakeUi ui;
    EXPECT_FALSE(flow.Next(ui));
    // Building() is called once, before the tag is built and the final page becomes current.
    EXPECT_EQ(ui.buildings, 1);  // the building page came first
    EXPECT_EQ(flow.CurrentPage(), TagWizardFlow::kFinalPage);
    EXPECT_FALSE(flow.Tag().empty());
    EXPECT_EQ(flow.ResultMessage(),
              u"以下のタグをHTMLファイル内の使用したい部分に貼り付けてください。");
    EXPECT_TRUE(flow.Finishes());
    EXPECT_TRUE(flow.NextEnabled());
    EXPECT_FALSE(flow.BackEnabled());
    EXPECT_FALSE(flow.CancelEnabled());
    // Back is ignored on the final page.
    flow.Back();  // nothing goes back from here
    EXPECT_EQ(flow.CurrentPage(), TagWizardFlow::kFinalPage);
    // Next on the final page returns true without building again; closing is left to QueryClose.
    EXPECT_TRUE(flow.Next(ui));  // Finish: the window closes through the closing rules
    EXPECT_EQ(flow.CurrentPage(), TagWizardFlow::kFinalPage);
    EXPECT_EQ(ui.buildings, 1);
    EXPECT_TRUE(ui.warnings.empty() && ui.questions.empty());
}

TEST_F(TagWizardFlowTest, ClosingRules) {
    const std::u16string unbuilt = u"メール送信タグの作成を中断しますか？";
    const std::u16string uncopied = u"作成したメール送信タグをコピーしないで終了しますか？";
    struct Case {
        const char* what;
        bool build;
        bool copied;
        bool saved;
        std::deque<bool> answers;
        bool closes;
        std::u16string question;
        bool storesType;
        bool saveFails;
    };
    const std::vector<Case> cases = {
        {"no tag, No", false, false, false, {false}, false, unbuilt, false, false},
        {"no tag, Yes: nothing saved", false, false, false, {true}, true, unbuilt, false, false},
        {"shown, not copied, No", true, false, false, {false}, false, uncopied, false, false},
        {"shown, not copied, Yes", true, false, false, {true}, true, uncopied, true, false},
        {"copied", true, true, false, {}, true, {}, true, false},
        {"saved as a file", true, false, true, {}, true, {}, true, false},
        // A save that failed kept nothing: the tag would be lost without the question.
        {"save failed, not copied, No", true, false, true, {false}, false, uncopied, false, true},
        {"save failed, copied", true, true, true, {}, true, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings file is deleted so a type stored by one case cannot show up in the next.
        std::filesystem::remove(dir.file("Veilmark.ini"));
        TagWizardFlow wizard(settings);
        MailTagChoices& choices = wizard.Choices();
        choices.address = u"info@example.jp";
        // Type 4 is neither the default nor a fallback, so finding EncodeType=4 proves this flow
        // stored it.
        choices.encodeType = 4;
        if (c.saved) {
            choices.saveToFile = true;
            // A folder that does not exist makes the save fail when the tag is built.
            choices.folder = u16(c.saveFails ? dir.file("missing") : dir.path());
            choices.fileName = u"tag.htm";
        }
        FakeUi quiet;
        // For built cases, Next is pressed until the final page, which builds the tag and saves it
        // if asked.
        while (c.build && wizard.CurrentPage() < TagWizardFlow::kFinalPage)
            wizard.Next(quiet);
        if (c.copied) wizard.TagCopied();
        FakeUi ui;
        ui.answers = c.answers;
        // QueryClose returns whether the window may close. The type is stored only when a built
        // tag closes; a close without a tag stores nothing.
        EXPECT_EQ(wizard.QueryClose(ui), c.closes);
        EXPECT_EQ(ui.questions,
                  c.question.empty() ? std::vector<std::u16string>{} : std::vector{c.question});
        EXPECT_EQ(ini().find("EncodeType=4") != std::string::npos, c.storesType) << ini();
    }
}

TEST_F(TagWizardFlowTest, CopyingSetsTheStatus) {
    EXPECT_EQ(flow.Status(), u"");
    flow.TagCopied();
    EXPECT_EQ(flow.Status(), u"作成したタグはコピーされました。");
}

TEST_F(TagWizardFlowTest, SavedTagAndItsResultMessage) {
    fill(0);
    MailTagChoices& c = flow.Choices();
    c.saveToFile = true;
    c.folder = u16(dir.path()) + u"/";
    // The file name is used exactly as typed.
    c.fileName = u"tag file";  // no extension is added
    walkTo(TagWizardFlow::kFinalPage);
    const std::u16string path = u16(dir.file("tag file"));
    // The trailing slash does not double the separator in the saved path.
    EXPECT_EQ(flow.SavedPath(), path);
    EXPECT_EQ(readBytes(dir.file("tag file")), u8(flow.Tag()) + "\r\n");
    EXPECT_EQ(flow.ResultMessage(), u"作成されたメール送信タグは｢" + path +
                                        u"｣に保存されました。\r\n以下はそのファイルの内容です。");

    TagWizardFlow missing(settings);
    // The second flow copies the first flow's choices and then points the folder at one that does
    // not exist.
    missing.Choices() = c;
    missing.Choices().folder = u16(dir.file("no such folder"));
    FakeUi quiet;
    while (missing.CurrentPage() < TagWizardFlow::kFinalPage)
        missing.Next(quiet);
    // The flow's failure message is this single line; the window adds the system error text below
    // it.
    EXPECT_EQ(missing.ResultMessage(), u"作成したタグのセーブに失敗しました。");
    // SaveResult() carries the errno of the failed write, here ENOENT.
    EXPECT_EQ(missing.SaveResult().error(), ENOENT);
    EXPECT_FALSE(std::filesystem::exists(dir.file("no such folder")));
    EXPECT_FALSE(missing.Tag().empty());  // still shown, and it can be copied
}

TEST(MailTagFile, PathAndContent) {
    // Folder and name are joined with exactly one slash, whether or not the folder ends in one;
    // the root folder "/" with "m" gives "/m".
    EXPECT_EQ(TagFilePath(u"/srv/site", u"mail.htm"), u"/srv/site/mail.htm");
    EXPECT_EQ(TagFilePath(u"/srv/site/", u"mail.htm"), u"/srv/site/mail.htm");
    EXPECT_EQ(TagFilePath(u"/", u"m"), u"/m");

    const TempDir dir;
    writeBytes(dir.file("old.htm"), "an earlier, longer file");
    // Saving over an existing, longer file leaves only the new content, so the file is truncated,
    // not partly overwritten.
    ASSERT_TRUE(SaveTagFile(u16(dir.file("old.htm")), u"<a href=\"x\">&#97;</a>"));
    EXPECT_EQ(readBytes(dir.file("old.htm")), "<a href=\"x\">&#97;</a>\r\n");
    // A missing folder gives an error value holding ENOENT rather than a success.
    EXPECT_EQ(SaveTagFile(u16(dir.file("none/t.htm")), u"t").error(), ENOENT);
}

namespace {

size_t count(std::u16string_view text, std::u16string_view part) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches are counted; for
    // example, "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::u16string_view::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The one link of what a browser shows of a tag: its link value and its text. The script forms
// quote with apostrophes and write no line ends, so line ends are left out of the text.
struct Link {
    std::u16string href;
    std::u16string text;
    bool operator==(const Link&) const = default;
};
// Accepts only `<a href=` followed by a double or single quote at index 8. It finds the matching
// quote from index 9 and requires a `>` right after it. For `<a href="x">t</a>` (17 characters),
// close is 10, the href is substr(9, 1), which is "x", and the text is substr(12, 17 - 10 - 6),
// which is "t".
std::optional<Link> linkOf(std::u16string shown) {
    if (!shown.starts_with(u"<a href=") || shown.size() < 9 || !shown.ends_with(u"</a>"))
        return std::nullopt;
    const char16_t quote = shown[8];
    const size_t close = shown.find(quote, 9);
    if ((quote != u'"' && quote != u'\'') || close == std::u16string::npos ||
        shown[close + 1] != u'>')
        return std::nullopt;
    std::u16string text = shown.substr(close + 2, shown.size() - close - 6);
    std::erase(text, u'\r');
    std::erase(text, u'\n');
    return Link{shown.substr(9, close - 9), text};
}

// This lets gtest print the compared values when a check of linkOf fails.
std::ostream& operator<<(std::ostream& os, const std::optional<Link>& link) {
    return link ? os << "{" << u8(link->href) << "} {" << u8(link->text) << "}" : os << "none";
}

}  // namespace

TEST(BuildMailTag, EveryStyleAndOutputTypeDecodesToTheLinkAskedFor) {
    const std::u16string address = u"info.desk@example.jp";
    const std::u16string text = u"Write <b>me</b> & co &copy\r\nline 2 \u3042";
    // The line break in the text is expected to show as a break tag.
    const std::u16string shownText = u"Write <b>me</b> & co &copy<br />line 2 \u3042";
    for (int style = 0; style < MailTagChoices::kStyles; ++style) {
        for (int type = 0; type < MailTagChoices::kEncodeTypes; ++type) {
            SCOPED_TRACE("style " + std::to_string(style) + " type " + std::to_string(type));
            // The mixed forms draw at random: several tags each.
            for (int draw = 0; draw < (type == 2 || type == 4 ? 20 : 1); ++draw) {
                MailTagChoices choices;
                choices.address = address;
                choices.style = style;
                choices.encodeType = type;
                choices.text = text;
                const std::u16string tag = BuildMailTag(choices);
                std::optional<Link> expected = Link{u"mailto:" + address, address};
                // Style 0 shows the address as the link text; the other styles show the text.
                if (style != 0) expected->text = shownText;
                EXPECT_EQ(linkOf(html_decode::shownText(tag)), expected) << u8(tag);
                EXPECT_EQ(count(tag, address), 0u) << u8(tag);  // the address is always coded
                // Types 3 and 4 emit a script, so the checks below only apply to the plain tags of
                // types 0 to 2.
                if (type >= 3) {
                    EXPECT_TRUE(tag.starts_with(u"<script")) << u8(tag);
                    EXPECT_EQ(count(tag, u"<script"), 1u);  // one script writes the whole tag
                    continue;
                }
                EXPECT_EQ(count(tag, u"<br />"), style == 0 ? 0u : 1u) << u8(tag);
                EXPECT_TRUE(tag.ends_with(u"</a>"));
                // Shown as text, the text's own tags and references are coded, so only the link
                // and the line break are tags; with tags, the text's tags stay tags.
                if (style == 1) {
                    // The three tag openings are the link, the break tag and the closing `</a>`.
                    // The text's `<b>` pairs must be coded.
                    EXPECT_EQ(count(tag, u"<"), 3u) << u8(tag);
                    // The bare "&copy" in the text must be coded too, so that it shows as typed.
                    EXPECT_EQ(count(tag, u"&c"), 0u) << u8(tag);
                }
                if (style == 2) {
                    EXPECT_EQ(count(tag, u"<b>"), 1u) << u8(tag);
                }
            }
        }
    }
}

// RFC 6068: the path keeps an address's "@" and what else an address may keep there; the fields
// code every reserved or non-ASCII character ("+" too, which form decoders read as a space),
// an address list keeping its "@" and ","; the body's line breaks become CR LF.
TEST(MailtoLink, CodesWhatRfc6068AsksAndKeepsTheAtSign) {
    MailTagChoices c;
    c.address = u"o'brien+web@example.com";
    // In the path, the extra address's space and ampersand are coded, while its @ is kept.
    c.moreTo = {u"a b&c@x.example"};
    c.cc = {u"c+1@d.example", u"e@f.example"};
    c.bcc = {u"g@h.example"};
    c.subject = u"Q&A = 100% + more? #1 caf\u00E9 @";
    c.body = u"a\nb\rc\r\nd";
    EXPECT_EQ(
        MailtoLink(c),
        u"mailto:o'brien+web@example.com,a%20b%26c@x.example?cc=c%2B1@d.example,e@f.example"
        u"&bcc=g@h.example&subject=Q%26A%20%3D%20100%25%20%2B%20more%3F%20%231%20caf%C3%A9%20%40"
        u"&body=a%0D%0Ab%0D%0Ac%0D%0Ad");
    MailTagChoices plain;
    plain.address = u"info@example.jp";
    // With no extra fields, no "?" is added.
    EXPECT_EQ(MailtoLink(plain), u"mailto:info@example.jp");
}

TEST(BuildMailTag, StyleOneClosesTheLinkWithAPlainEndTagWhateverTheText) {
    // Only types 0 to 2 are checked, because types 3 and 4 produce a script rather than a plain
    // tag.
    for (int type = 0; type <= 2; ++type) {
        MailTagChoices choices;
        choices.address = u"a@b.jp";
        choices.style = 1;
        choices.encodeType = type;
        choices.text = u"x</a>y";
        const std::u16string tag = BuildMailTag(choices);
        EXPECT_TRUE(tag.ends_with(u"</a>")) << u8(tag);
        EXPECT_EQ(count(tag, u"</a>"), 1u) << u8(tag);  // the text's own shows as text
        // Decoded, the text's own `</a>` appears inside the link as text, before the real end tag.
        EXPECT_EQ(html_decode::shownText(tag), u"<a href=\"mailto:a@b.jp\">x</a>y</a>");
    }
}

TEST(BuildMailTag, AnAddressWithoutAnAtSignIsKeptAsTyped) {
    MailTagChoices choices;
    choices.address = u"someone";
    choices.encodeType = 0;
    // An address without an @ is still used both as the link and as its text.
    EXPECT_EQ(html_decode::shownText(BuildMailTag(choices)),
              u"<a href=\"mailto:someone\">someone</a>");
}

TEST(BuildMailTag, LineBreaksBecomeBreakTags) {
    MailTagChoices choices;
    choices.address = u"a@b.jp";
    choices.style = 2;
    choices.encodeType = 0;
    choices.text = u"a\r\nb";
    // The part after the first `">`, which ends the href, is the link text. With type 0 each
    // character becomes a decimal reference, and the CR LF stays in place followed by a break tag.
    EXPECT_EQ(BuildMailTag(choices).substr(BuildMailTag(choices).find(u"\">") + 2),
              u"&#97;\r\n<br />&#98;</a>");
}

// A type the list lacks (5, or 6: the script-free form /E uses) shows as 2 and stays stored
// unless the user picks another.
TEST_F(TagWizardFlowTest, AStoredTypeTheListLacksStaysUnlessAnotherIsChosen) {
    const struct {
        const char* stored;
        int chosen;  // -1: left as shown
        const char* kept;
    } cases[] = {
        {"6", -1, "EncodeType=6"},
        {"5", -1, "EncodeType=5"},
        {"6", 4, "EncodeType=4"},
        {"9", -1, "EncodeType=2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        writeBytes(dir.file("Veilmark.ini"),
                   std::string("[Setting.Main]\r\nEncodeType=") + c.stored + "\r\n");
        TagWizardFlow wizard(settings);
        // Any stored type outside 0 to 4 shows as 2.
        EXPECT_EQ(wizard.Choices().encodeType, 2);
        wizard.Choices().address = u"info@example.jp";
        if (c.chosen >= 0) wizard.Choices().encodeType = c.chosen;
        FakeUi quiet;
        while (wizard.CurrentPage() < TagWizardFlow::kFinalPage)
            wizard.Next(quiet);
        // Marking the tag as copied lets QueryClose close without a question, which stores the
        // type.
        wizard.TagCopied();
        EXPECT_TRUE(wizard.QueryClose(quiet));
        // Types 5 and 6 are written back unchanged when left as shown; a stored 9 is replaced by
        // 2, and a type the user picks replaces whatever was stored.
        EXPECT_NE(ini().find(c.kept), std::string::npos) << ini();
    }
}
