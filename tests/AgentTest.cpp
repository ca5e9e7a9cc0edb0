#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "TestSupport.h"
#include "common/Text.h"
#include "common/cIniControl.h"
#include "engine/VeilmarkCore.h"
#include "veilmark/agent/ClipboardAgent.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;
using State = AgentClipboard::State;

namespace {

class FakeClipboard final : public AgentClipboard {
  public:
    Content content{};
    int writes = 0;
    Content Read() override { return content; }
    void Write(const std::u16string& text) override {
        content = {.state = State::Text, .text = text};
        ++writes;
    }
    void copy(std::u16string text) { content = {.state = State::Text, .text = std::move(text)}; }
    void clear() { content = {.state = State::NoText}; }
    void hold() { content = {.state = State::Unreadable}; }
};

class FakePrompt final : public AgentPrompt {
  public:
    int shows = 0;
    int hides = 0;
    void ShowPrompt() override { ++shows; }
    void HidePrompt() override { ++hides; }
};

// The agent's timer: a tick every 1000 ms while watching is on, none while it is off.
class FakeClock {
  public:
    explicit FakeClock(ClipboardAgent& agent) : agent_(agent) {}
    void advance(int milliseconds) {
        for (elapsed_ += milliseconds; elapsed_ >= ClipboardAgent::kTickMilliseconds;
             elapsed_ -= ClipboardAgent::kTickMilliseconds) {
            if (agent_.Watching()) agent_.Tick();
        }
    }

  private:
    ClipboardAgent& agent_;
    int elapsed_ = 0;
};

constexpr char16_t kMail[] = u"Write to info@example.jp today";
constexpr char16_t kOtherScript[] = u"\u9023\u7D61\u306F jos\u00E9@\u4F8B\u3048.jp";
constexpr char16_t kOtherMail[] = u"or to sales@example.com";
constexpr char16_t kPlain[] = u"no address here";

// An agent on a settings file of its own, with a fake clipboard, prompt and clock.
struct Fixture {
    TempDir dir;
    cIniControl settings;
    FakeClipboard clipboard;
    FakePrompt prompt;
    ClipboardAgent agent;
    FakeClock clock;

    // Numeric references in decimal: a conversion that draws nothing at random.
    explicit Fixture(const std::string& ini = "[Setting.Main]\r\nEncodeType=0\r\nUseHexCode=0\r\n")
        : settings(testing_support::u16(dir.file("Veilmark.ini"))),
          agent(settings, clipboard, prompt),
          clock(agent) {
        if (!ini.empty()) writeBytes(dir.file("Veilmark.ini"), ini);
        agent.Load();
    }
    std::u16string converted(std::u16string_view text) const {
        return ClipboardAgent::Convert(settings, text);
    }
};

enum class Event { Tick, Yes, No };

struct PromptRow {
    const char* name;
    bool shownBefore;                         // a tick with kMail raised the prompt first
    std::optional<std::u16string> clipboard;  // at the event; nothing: no text
    Event event;
    bool shownAfter;
    int shows;  // ShowPrompt calls, the one that raised the prompt included
    int hides;
    std::u16string lastSeen;  // "=conv" : the conversion of kMail
    bool clipboardReplaced;
};

}  // namespace

// Every row of the prompt's state table, from the state it names.
TEST(ClipboardAgent, PromptStateTable) {
    const std::u16string conv = u"=conv";
    const PromptRow rows[] = {
        {"hidden, new text with an address", false, kMail, Event::Tick, true, 1, 0, kMail, false},
        {"hidden, an address of another script", false, kOtherScript, Event::Tick, true, 1, 0,
         kOtherScript, false},
        {"hidden, new text without one", false, kPlain, Event::Tick, false, 0, 0, kPlain, false},
        {"hidden, no text", false, std::nullopt, Event::Tick, false, 0, 0, u"", false},
        {"shown, text unchanged", true, kMail, Event::Tick, true, 1, 0, kMail, false},
        {"shown, text changed", true, kOtherMail, Event::Tick, false, 1, 1, kMail, false},
        {"shown, text gone", true, std::nullopt, Event::Tick, false, 1, 1, kMail, false},
        {"shown, Yes", true, kMail, Event::Yes, false, 1, 1, conv, true},
        {"shown, No", true, kMail, Event::No, false, 1, 1, kMail, false},
    };
    for (const PromptRow& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        if (row.shownBefore) {
            f.clipboard.copy(kMail);
            f.clock.advance(1000);
            ASSERT_TRUE(f.agent.PromptShown());
        }
        if (row.clipboard)
            f.clipboard.copy(*row.clipboard);
        else
            f.clipboard.clear();
        switch (row.event) {
            case Event::Tick:
                f.clock.advance(1000);
                break;
            case Event::Yes:
                f.agent.Yes();
                break;
            case Event::No:
                f.agent.No();
                break;
        }
        EXPECT_EQ(f.agent.PromptShown(), row.shownAfter);
        EXPECT_EQ(f.prompt.shows, row.shows);
        EXPECT_EQ(f.prompt.hides, row.hides);
        const std::u16string expected = row.lastSeen == conv ? f.converted(kMail) : row.lastSeen;
        EXPECT_EQ(f.agent.LastSeen(), expected);
        EXPECT_EQ(f.clipboard.writes, row.clipboardReplaced ? 1 : 0);
        if (row.clipboardReplaced) {
            EXPECT_EQ(f.clipboard.content.text, f.converted(kMail));
        }
    }
}

TEST(ClipboardAgent, AnsweredTextDoesNotPromptAgainAndAChangeSlidesOutThenIn) {
    Fixture f;
    f.clipboard.copy(kMail);
    f.clock.advance(1000);
    f.agent.No();
    f.clock.advance(5000);
    EXPECT_EQ(f.prompt.shows, 1);

    f.agent.Yes();  // no prompt up: nothing
    EXPECT_EQ(f.clipboard.writes, 0);

    // Another text while the prompt is up: out at one tick, in again at the next.
    f.clipboard.copy(kOtherMail);
    f.clock.advance(1000);
    ASSERT_TRUE(f.agent.PromptShown());
    f.clipboard.copy(kMail);
    f.clock.advance(1000);
    EXPECT_FALSE(f.agent.PromptShown());
    f.clock.advance(1000);
    EXPECT_TRUE(f.agent.PromptShown());
    EXPECT_EQ(f.prompt.shows, 3);

    // After Yes the conversion is the last seen text: no prompt for it.
    f.agent.Yes();
    f.clock.advance(3000);
    EXPECT_FALSE(f.agent.PromptShown());
    EXPECT_EQ(f.clipboard.writes, 1);
}

TEST(ClipboardAgent, NoTextEmptiesLastSeenSoTheSameTextPromptsAgain) {
    Fixture f;
    f.clipboard.copy(kMail);
    f.clock.advance(1000);
    f.agent.No();
    f.clock.advance(1000);
    EXPECT_EQ(f.prompt.shows, 1);
    f.clipboard.clear();  // an image, or an emptied clipboard
    f.clock.advance(1000);
    EXPECT_EQ(f.agent.LastSeen(), u"");
    f.clipboard.copy(kMail);
    f.clock.advance(1000);
    EXPECT_TRUE(f.agent.PromptShown());
    EXPECT_EQ(f.prompt.shows, 2);
}

// A clipboard another program holds, or whose text is not delivered, skips the tick.
TEST(ClipboardAgent, UnreadableClipboardSkipsTheTick) {
    Fixture f;
    f.clipboard.hold();
    f.clock.advance(1000);
    EXPECT_FALSE(f.agent.PromptShown());
    f.clipboard.copy(kMail);
    f.clock.advance(1000);
    ASSERT_TRUE(f.agent.PromptShown());
    f.clipboard.hold();
    f.clock.advance(1000);
    EXPECT_TRUE(f.agent.PromptShown());
    f.agent.Yes();  // the text the prompt was about cannot be seen: nothing is written
    EXPECT_EQ(f.clipboard.writes, 0);
    EXPECT_FALSE(f.agent.PromptShown());
}

TEST(ClipboardAgent, AlwaysConvertReplacesAtTheNextTickAndLeavesPlainText) {
    Fixture f("[Setting.Agent]\r\nAutoConvert=True\r\n[Setting.Main]\r\nEncodeType=0\r\n");
    ASSERT_TRUE(f.agent.AutoConvert());
    f.clipboard.copy(kMail);
    f.clock.advance(999);
    EXPECT_EQ(f.clipboard.writes, 0);
    f.clock.advance(1);
    EXPECT_EQ(f.clipboard.content.text, f.converted(kMail));
    EXPECT_EQ(f.agent.LastSeen(), f.converted(kMail));
    // Its own text is never converted again.
    f.clock.advance(5000);
    EXPECT_EQ(f.clipboard.writes, 1);

    f.clipboard.copy(kPlain);
    f.clock.advance(3000);
    EXPECT_EQ(f.clipboard.content.text, kPlain);
    EXPECT_EQ(f.clipboard.writes, 1);
    EXPECT_EQ(f.prompt.shows, 0);

    // No text leaves the last seen text as it was in this mode.
    f.clipboard.clear();
    f.clock.advance(1000);
    EXPECT_EQ(f.agent.LastSeen(), kPlain);
}

// A conversion that takes long (the window runs it on a worker): one at a time, and its result
// replaces only the text it was made from.
TEST(ClipboardAgent, ALongConversionReplacesOnlyTheTextItWasMadeFrom) {
    for (const bool always : {false, true}) {
        Fixture f(always ? "[Setting.Agent]\r\nAutoConvert=True\r\n[Setting.Main]\r\n"
                           "EncodeType=0\r\n"
                         : "[Setting.Main]\r\nEncodeType=0\r\n");
        std::vector<std::pair<std::u16string, ClipboardAgent::Done>> running;
        f.agent.SetConverter([&running](const ClipboardAgent::Output& output, std::u16string text,
                                        ClipboardAgent::Done done) {
            EXPECT_EQ(output.encodeType, 0);
            running.emplace_back(std::move(text), std::move(done));
        });
        const auto finish = [&running] {
            auto [text, done] = std::move(running.front());
            running.erase(running.begin());
            done(ClipboardAgent::Convert(ClipboardAgent::Output{0, 0, true}, text));
        };
        const auto start = [&](const char16_t* text) {
            f.clipboard.copy(text);
            f.clock.advance(1000);
            if (!always) f.agent.Yes();
        };

        start(kMail);
        ASSERT_EQ(running.size(), 1u) << always;
        EXPECT_TRUE(f.agent.Converting());
        f.clock.advance(3000);  // nothing more is started meanwhile
        EXPECT_EQ(running.size(), 1u);
        finish();
        EXPECT_EQ(f.clipboard.content.text, f.converted(kMail)) << always;
        EXPECT_FALSE(f.agent.Converting());

        // Another text copied while converting stays; the next look deals with it.
        start(kOtherMail);
        ASSERT_EQ(running.size(), 1u);
        f.clipboard.copy(kPlain);
        finish();
        EXPECT_EQ(f.clipboard.content.text, kPlain) << always;
        EXPECT_EQ(f.clipboard.writes, 1);
    }
}

TEST(ClipboardAgent, WatchingOffLeavesAShownPromptUpUntilAnswered) {
    Fixture f;
    f.clipboard.copy(kMail);
    f.clock.advance(1000);
    ASSERT_TRUE(f.agent.PromptShown());
    f.agent.SetWatching(false);
    f.clipboard.copy(kOtherMail);
    f.clock.advance(10000);
    EXPECT_TRUE(f.agent.PromptShown());
    EXPECT_EQ(f.prompt.hides, 0);
    f.agent.No();
    EXPECT_FALSE(f.agent.PromptShown());
    EXPECT_EQ(f.clipboard.content.text, kOtherMail);

    // Watching again: the new text is new.
    f.agent.SetWatching(true);
    f.clock.advance(1000);
    EXPECT_TRUE(f.agent.PromptShown());
}

TEST(ClipboardAgent, ModeSwitchedWhileThePromptIsUp) {
    Fixture f;
    f.clipboard.copy(kMail);
    f.clock.advance(1000);
    ASSERT_TRUE(f.agent.PromptShown());
    // Always-convert on: the prompt stays up until answered, and the next new text converts.
    f.agent.SetAutoConvert(true);
    f.clock.advance(2000);
    EXPECT_TRUE(f.agent.PromptShown());
    EXPECT_EQ(f.clipboard.writes, 0);
    f.clipboard.copy(kOtherMail);
    f.clock.advance(1000);
    EXPECT_EQ(f.clipboard.content.text, f.converted(kOtherMail));
    EXPECT_TRUE(f.agent.PromptShown());
    // Yes now would convert a text the clipboard no longer holds: the clipboard stays.
    f.agent.Yes();
    EXPECT_FALSE(f.agent.PromptShown());
    EXPECT_EQ(f.clipboard.writes, 1);
    EXPECT_EQ(f.clipboard.content.text, f.converted(kOtherMail));

    // Back to the prompt mode: the next new text prompts.
    f.agent.SetAutoConvert(false);
    f.clipboard.copy(kMail);
    f.clock.advance(1000);
    EXPECT_TRUE(f.agent.PromptShown());
}

TEST(ClipboardAgent, ConversionReadsTheOutputSettingsEachTime) {
    Fixture f;
    const auto engine = [](int encodeType, int useHexCode, bool twoByte) {
        VeilmarkCore core;
        core.setNotConvertHTMLTag(true);
        core.setConvertINQuotes(true);
        core.setConvertTwoByte(twoByte);
        core.setEncodeType(encodeType);
        core.setUseHexCode(useHexCode);
        return core.ConvertStrings(u"<b>info@example.jp</b> 日本", u"");
    };
    const std::u16string text = u"<b>info@example.jp</b> 日本";
    // No Setting.Main: script output (3) with decimal references and percent codes in link
    // values (1); two-byte characters converted.
    writeBytes(f.dir.file("Veilmark.ini"), "");
    const std::u16string byDefault =
        f.converted(u"<a href=\"mailto:info@example.jp\">info@example.jp</a>");
    EXPECT_NE(byDefault.find(u"document.write"), std::u16string::npos) << text::toUtf8(byDefault);
    EXPECT_NE(byDefault.find(u"%"), std::u16string::npos) << text::toUtf8(byDefault);
    EXPECT_EQ(byDefault.find(u"&#x"), std::u16string::npos) << text::toUtf8(byDefault);
    writeBytes(f.dir.file("Veilmark.ini"), "[Setting.Main]\r\nEncodeType=0\r\n");
    EXPECT_EQ(f.converted(text), engine(0, 1, true));

    struct Case {
        const char* ini;
        int encodeType;
        int useHexCode;
        bool twoByte;
    };
    const Case cases[] = {
        {"EncodeType=0\r\nUseHexCode=2\r\nConvertTwoByteWord=0\r\n", 0, 2, false},
        {"EncodeType=1\r\nUseHexCode=0\r\nConvertTwoByteWord=True\r\n", 1, 0, true},
        // Neither a number nor a Boolean, or off the list: the table's default.
        {"EncodeType=0\r\nUseHexCode=9\r\nConvertTwoByteWord=maybe\r\n", 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        writeBytes(f.dir.file("Veilmark.ini"), std::string("[Setting.Main]\r\n") + c.ini);
        EXPECT_EQ(f.converted(text), engine(c.encodeType, c.useHexCode, c.twoByte));
    }

    // 5 is the agent's last type; the script-free form, whose decoder a copied text cannot
    // bring along, and any other number read as its default, script output. Their draws differ
    // from run to run, so each is told by its mark.
    const std::tuple<const char*, const char16_t*, bool> forms[] = {
        {"5", u"document.write", true},
        {"6", u"data-veilmark", false},
        {"6", u"document.write", true},
        {"7", u"document.write", true},
    };
    for (const auto& [stored, mark, present] : forms) {
        writeBytes(f.dir.file("Veilmark.ini"),
                   std::string("[Setting.Main]\r\nEncodeType=") + stored + "\r\n");
        const std::u16string converted = f.converted(text);
        EXPECT_EQ(converted.find(mark) != std::u16string::npos, present) << text::toUtf8(converted);
    }

    // The agent takes them at the moment it converts.
    writeBytes(f.dir.file("Veilmark.ini"), "[Setting.Main]\r\nEncodeType=0\r\nUseHexCode=2\r\n");
    f.clipboard.copy(text);
    f.clock.advance(1000);
    f.agent.Yes();
    EXPECT_EQ(f.clipboard.content.text, engine(0, 2, true));
}

TEST(ClipboardAgent, SettingsLoadedAndWrittenAsTrueOrFalse) {
    struct Case {
        const char* ini;
        bool watching;
        bool autoConvert;
    };
    const Case cases[] = {
        {"", true, false},
        {"[Setting.Agent]\r\nEnabled=False\r\nAutoConvert=True\r\n", false, true},
        {"[Setting.Agent]\r\nEnabled=0\r\nAutoConvert=-1\r\n", false, true},
        {"[Setting.Agent]\r\nEnabled=7\r\nAutoConvert=2\r\n", true, true},
        {"[Setting.Agent]\r\nEnabled=yes\r\nAutoConvert=on\r\n", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        Fixture f(c.ini);
        EXPECT_EQ(f.agent.Watching(), c.watching);
        EXPECT_EQ(f.agent.AutoConvert(), c.autoConvert);
    }
    Fixture f("");
    f.agent.SetWatching(false);
    f.agent.SetAutoConvert(true);
    ASSERT_TRUE(f.agent.Save());
    EXPECT_EQ(readBytes(f.dir.file("Veilmark.ini")),
              "[Setting.Agent]\r\nEnabled=False\r\nAutoConvert=True\r\n");
}
