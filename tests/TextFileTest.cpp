#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ModuleMain.h"

using testing_support::PinCodePage;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::writeBytes;
using namespace std::string_literals;

namespace {

std::u16string readBack(const TempDir& dir, const std::string& bytes) {
    writeBytes(dir.file("in.txt"), bytes);
    std::u16string text = u"leftover";
    EXPECT_TRUE(ModuleMain::ReadTextFile(u16(dir.file("in.txt")), text));
    return text;
}

}  // namespace

TEST(TextFile, ReadsLinesAsDesigned) {
    const TempDir dir;
    const PinCodePage pin("UTF-8");
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"a,b\r\nc", u"a,b\r\nc"},
        {"\r\n\r\nabc\r\n\r\ndef\r\n", u"abc\r\n\r\ndef"},
        {"x\ry", u"x\r\ny"},          // a lone CR ends a line
        {"x\ny\r\n", u"x\ny"},        // a lone LF is an ordinary character
        {"abc\r\n\r\n", u"abc\r\n"},  // later empty lines remain
        {"", u""},
        {"\xEF\xBB\xBF"
         "abc\r\n",
         u"abc"},
        {"\xFF\xFE"
         "A\0"s,
         u"\uFEFFA"},
        {"\xFF\xFE"
         "A\0\x42"s,
         u"\uFEFFA" + std::u16string(1, char16_t(0xDC42))},  // odd byte kept
        {"\xFF\xFE"
         "\r\0\n\0"s,
         u"\uFEFF\r\n"},  // UTF-16 lines are taken as they are
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readBack(dir, c.bytes), c.text) << testing_support::u8(c.text);
    }
    std::u16string text = u"leftover";
    EXPECT_FALSE(ModuleMain::ReadTextFile(u16(dir.file("missing.txt")), text));
    EXPECT_EQ(text, u"");
}

TEST(TextFile, JapaneseSystem) {
    const TempDir dir;
    const PinCodePage pin("CP932");
    EXPECT_EQ(readBack(dir,
                       "\xEF\xBB\xBF"
                       "abc"),
              u"abc");
    const std::string sjis = "\x82\xA0\x82\xA2\r\n\x83\x65\x83\x58\x83\x67 a@b.jp\r\n";
    EXPECT_EQ(readBack(dir, sjis), u"\u3042\u3044\r\n\u30C6\u30B9\u30C8 a@b.jp");
    ASSERT_TRUE(ModuleMain::WriteTextFile(u16(dir.file("out.txt")), readBack(dir, sjis)));
    EXPECT_EQ(readBytes(dir.file("out.txt")), sjis);
}

TEST(TextFile, UndecodableBytesComeBackByteForByte) {
    const TempDir dir;
    for (const char* codePage : {"UTF-8", "CP932"}) {
        const PinCodePage pin(codePage);
        const std::string bytes = "ok \x80\xFF\xC3 \xE3\x81\r\n\xA0\xFD end\r\n";
        ASSERT_TRUE(ModuleMain::WriteTextFile(u16(dir.file("out.txt")), readBack(dir, bytes)));
        EXPECT_EQ(readBytes(dir.file("out.txt")), bytes) << codePage;
    }
}

TEST(TextFile, WritesCodePageWithALineEnd) {
    const TempDir dir;
    const PinCodePage pin("CP932");
    ASSERT_TRUE(ModuleMain::WriteTextFile(u16(dir.file("w.txt")), u"abc"));
    EXPECT_EQ(readBytes(dir.file("w.txt")), "abc\r\n");
    ASSERT_TRUE(ModuleMain::WriteTextFile(u16(dir.file("w.txt")), u"\u3042\u00E9"));
    EXPECT_EQ(readBytes(dir.file("w.txt")), "\x82\xA0?\r\n");
    // A failed write reports it and leaves the old file as it was.
    std::filesystem::create_directory(dir.file("sub"));
    EXPECT_FALSE(ModuleMain::WriteTextFile(u16(dir.file("sub")), u"x"));
    EXPECT_FALSE(ModuleMain::WriteTextFile(u16(dir.file("none/w.txt")), u"x"));
}

TEST(TextFile, SearchAndTemporaryFiles) {
    const TempDir dir;
    writeBytes(dir.file("x.htm"), "");
    std::u16string folder = u"leftover";
    EXPECT_TRUE(ModuleMain::SearchFile(u16(dir.file("x.htm")), folder));
    EXPECT_EQ(folder, u"");
    {
        const testing_support::ScopedCwd cwd(dir.path());
        EXPECT_TRUE(ModuleMain::SearchFile(u"x.htm", folder));
        EXPECT_EQ(folder, u16(dir.path() + "/"));
        EXPECT_FALSE(ModuleMain::SearchFile(u"y.htm", folder));
        EXPECT_EQ(folder, u"");
    }

    const std::u16string temp = ModuleMain::MakeTempFileName();
    EXPECT_EQ(temp.rfind(ModuleMain::GetTempFolder() + u"vmk", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(testing_support::u8(temp)));
    std::filesystem::remove(testing_support::u8(temp));
}

TEST(TextFile, PiecesMakeTheWholeText) {
    const PinCodePage pin("UTF-8");
    const auto source = [](std::string bytes, std::string encoding = "UTF-8") {
        ModuleMain::TextFileSource s;
        s.bytes = std::move(bytes);
        s.encoding = std::move(encoding);
        return s;
    };
    // Piece ends fall inside CR LF pairs, multi-byte characters, a surrogate pair and a run
    // of bytes that do not decode.
    const std::string cases[] = {
        "",
        "\r\n\r\n",
        "\r\n\r\nabc\r\n\r\ndef\r\n",
        "\xEF\xBB\xBF\r\nx\ny\r\n",
        "a\xE3\x81\x82\xF0\x9F\x98\x80z\xC3\xA9\r\n",
        "bad \x80\x80\xE3\x81 bytes \xFF\xF0\x9F end",
    };
    for (const std::string& bytes : cases) {
        const ModuleMain::TextFileSource s = source(bytes);
        const std::u16string whole = ModuleMain::DecodeTextFile(s);
        for (size_t piece : {1, 2, 3, 5, 64}) {
            ModuleMain::TextPieces pieces(s);
            ASSERT_TRUE(pieces.possible());
            EXPECT_EQ(pieces.empty(), whole.empty());
            std::u16string text;
            std::u16string_view view;
            while (!pieces.done()) {
                // All but the last unit is taken each time.
                const size_t keep = view.size() - std::min<size_t>(view.size(), 1);
                text += view.substr(0, keep);
                view = pieces.next(piece, keep, [] {});
            }
            text += view;
            EXPECT_EQ(text, whole) << testing_support::u8(whole) << " in pieces of " << piece;
        }
    }
    // A lone CR joins lines anew, and only UTF-8 can be cut anywhere: those are read whole.
    EXPECT_FALSE(ModuleMain::TextPieces(source("x\ry")).possible());
    EXPECT_FALSE(ModuleMain::TextPieces(source("abc", "CP932")).possible());
}

// A page larger than the buffers: the text taken stays intact until the second reuse after it
// was taken, and a kept rest larger than a buffer makes room for itself.
TEST(TextFile, PiecesReuseTheirRoomOnlyWhenAllowed) {
    const PinCodePage pin("UTF-8");
    std::string bytes;
    for (int i = 0; bytes.size() < 9'000'000; ++i)
        bytes += "line " + std::to_string(i) + " \xE3\x81\x82\xF0\x9F\x98\x80\r\n";
    ModuleMain::TextFileSource s;
    s.bytes = bytes;
    s.encoding = "UTF-8";
    const std::u16string whole = ModuleMain::DecodeTextFile(s);

    ModuleMain::TextPieces pieces(s);
    ASSERT_TRUE(pieces.possible());
    std::u16string text;
    std::u16string_view view;
    // What was taken before each reuse, with copies to check it against.
    std::vector<std::pair<std::u16string_view, std::u16string>> taken, beforeLast;
    int reuses = 0;
    const auto reuse = [&] {
        for (const auto& [v, copy] : beforeLast)
            ASSERT_EQ(v, copy);
        beforeLast = std::move(taken);
        taken.clear();
        ++reuses;
    };
    for (size_t round = 0; !pieces.done(); ++round) {
        // Now and then nothing is taken, so the kept text outgrows a buffer.
        const size_t keep = round % 7 == 3 ? 0 : view.size() / 2;
        text += view.substr(0, keep);
        taken.emplace_back(view.substr(0, keep), view.substr(0, keep));
        view = pieces.next(round % 7 == 3 ? 3'000'000 : 300'000, keep, reuse);
    }
    text += view;
    EXPECT_EQ(text, whole);
    EXPECT_GT(reuses, 3);
}
