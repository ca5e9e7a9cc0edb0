#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "TestSupport.h"
#include "platform/CodePage.h"

namespace cp = platform::codepage;
using testing_support::PinCodePage;

TEST(CodePage, CLocaleCountsAsUtf8) {
    {
        const testing_support::ScopedEnv locale("LC_ALL", "C");
        cp::useLocale();
        EXPECT_EQ(cp::current(), "UTF-8");
    }
    EXPECT_FALSE(cp::use("NO-SUCH-CODE-PAGE"));
    EXPECT_EQ(cp::current(), "UTF-8");
    EXPECT_TRUE(cp::use("Shift_JIS"));
    EXPECT_EQ(cp::current(), "CP932");
    cp::use("UTF-8");
}

TEST(CodePage, Utf8DecodesAndEncodes) {
    const PinCodePage pin("UTF-8");
    EXPECT_EQ(cp::decode("a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80"), u"a\u00E9\u3042\U0001F600");
    EXPECT_EQ(cp::encode(u"a\u00E9\u3042\U0001F600"), "a\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80");
    // Lone surrogates that stand for no byte cannot be written.
    EXPECT_EQ(cp::encode(std::u16string(1, char16_t(0xD800)) + u"x"), "?x");
}

TEST(CodePage, UndecodableBytesSurviveTheRoundTrip) {
    const struct {
        const char* codePage;
        std::string bytes;
    } cases[] = {
        {"UTF-8", "\x80"},                  // lone continuation
        {"UTF-8", "\xC0\xAF"},              // overlong
        {"UTF-8", "\xED\xA0\x80"},          // encoded surrogate
        {"UTF-8", "ab\xE3\x81"},            // cut short at the end
        {"UTF-8", "\xF5\x80\x80\x80"},      // beyond U+10FFFF
        {"CP932", "\x82\x20"},              // lead byte without a trail byte
        {"CP932", "\xA0\xFD\xFE\xFF\x80"},  // bytes with no character
        {"CP932", "abc\x82"},               // lead byte at the end
    };
    for (const auto& c : cases) {
        const PinCodePage pin(c.codePage);
        const std::u16string text = cp::decode(c.bytes);
        EXPECT_EQ(cp::encode(text), c.bytes) << c.codePage;
    }
    const PinCodePage pin("UTF-8");
    EXPECT_EQ(cp::decode("\x80"), std::u16string(1, char16_t(0xDC80)));
}

// (CP932 maps a few characters from two byte pairs, as Windows does, so only UTF-8 keeps
// every random sequence; CP932's undecodable bytes are in the table above.)
TEST(CodePage, RandomBytesRoundTripInUtf8) {
    std::mt19937 gen(7);
    const PinCodePage pin("UTF-8");
    for (int round = 0; round < 500; ++round) {
        std::string bytes(static_cast<size_t>(gen() % 64), '\0');
        for (char& b : bytes)
            b = static_cast<char>(gen());
        ASSERT_EQ(cp::encode(cp::decode(bytes)), bytes) << "round " << round;
    }
}

// Long texts go in blocks: every kind of sequence at every place around a block's end.
TEST(CodePage, Utf8AcrossBlockEnds) {
    const PinCodePage pin("UTF-8");
    const struct {
        std::string bytes;
        std::u16string text;
    } pieces[] = {{"\xC3\xA9", u"\u00E9"},
                  {"\xE3\x81\x82", u"\u3042"},
                  {"\xF0\x9F\x98\x80", u"\U0001F600"},
                  {"\xFF", std::u16string(1, char16_t(0xDCFF))}};
    for (const auto& piece : pieces) {
        for (size_t ascii = 4085; ascii < 4100; ++ascii) {
            const std::string bytes = std::string(ascii, 'a') + piece.bytes + std::string(20, 'b');
            const std::u16string text =
                std::u16string(ascii, u'a') + piece.text + std::u16string(20, u'b');
            ASSERT_EQ(cp::decode(bytes), text) << ascii;
            EXPECT_EQ(cp::isValidUtf8(bytes), piece.bytes != "\xFF");
            EXPECT_EQ(cp::encode(text), bytes);
        }
    }
}

TEST(CodePage, Cp932) {
    const PinCodePage pin("CP932");
    EXPECT_EQ(cp::decode("\x82\xA0"
                         "A\xB1"),
              u"\u3042A\uFF71");
    EXPECT_EQ(cp::encode(u"\u3042A\uFF71"),
              "\x82\xA0"
              "A\xB1");
    // Characters CP932 lacks become one "?" each, a surrogate pair included.
    EXPECT_EQ(cp::encode(u"\u00E9\U0001F600!"),
              "?"
              "?!");
}

// A page is written piece by piece: each piece ends in the encoder's first state, with nothing
// held back, or the next would be read in the wrong state or a character lost.
TEST(CodePage, StatefulEncodingsEndEveryPiece) {
    const PinCodePage pin("UTF-8");
    const struct {
        const char* encoding;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {"ISO-2022-JP", u"\u3042", "\x1B$B$\"\x1B(B"},
        // A missing character's "?" stands in ASCII, after the switch back to it.
        {"ISO-2022-JP", u"\u3042\u00E9a", "\x1B$B$\"\x1B(B?a"},
        // "Ê" is held back to see whether a combining mark follows.
        {"BIG5-HKSCS", u"x\u00CA", "x\x88\x66"},
        {"BIG5-HKSCS", u"\u00CA\U0001F600", "\x88\x66?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp::encodeAs(c.text, c.encoding), c.bytes) << c.encoding;
    }
}

TEST(CodePage, SingleByteTest) {
    const struct {
        const char* codePage;
        char16_t c;
        bool single;
    } cases[] = {
        {"UTF-8", u'A', true},       {"UTF-8", u'\u00E9', false},
        {"UTF-8", u'\u3042', false}, {"CP932", u'A', true},
        {"CP932", u'\u3042', false}, {"CP932", u'\u00E9', true},  // "?"
        {"CP932", u'\u4E00', false},
    };
    for (const auto& c : cases) {
        const PinCodePage pin(c.codePage);
        EXPECT_EQ(cp::isSingleByte(c.c), c.single) << c.codePage << " U+" << std::hex << int(c.c);
    }
}
