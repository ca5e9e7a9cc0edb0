// Pages in their own encoding, and sources that are not files, through the real Veilmark.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stop_token>

#include "HtmlDecode.h"
#include "RunProgram.h"
#include "TestSupport.h"
#include "common/ModuleMain.h"
#include "platform/CodePage.h"
#include "platform/EncodingLabels.h"
#include "platform/PageEncoding.h"
#include "veilmark/filemodes/FileModes.h"
#include "veilmark/filemodes/PageWriter.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

namespace {

using Outcome = testing_support::ProgramRun;

// Veilmark from the build, under C.UTF-8, with an optional address-space limit (bytes).
Outcome veilmark(const TempDir& dir, const std::vector<std::string>& args, rlim_t memory = 0) {
    return testing_support::runProgram(
        std::string(std::getenv("VEILMARK_BIN")) + "/Veilmark", args,
        {.env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", "HOME=" + dir.path()},
         .memoryLimit = memory},
        dir.path());
}

std::u16string asShiftJis(const std::string& bytes) {
    return platform::codepage::decodeAs(bytes, "CP932");
}

// Shift_JIS text whose characters have "\", "@" and "F" as trail bytes: 表 (95 5C), ァ (83 40),
// ソ (83 5C), ニ (83 6A) and 蘇 (91 69), and a mail address.
const std::string kJapanese =
    "\x95\x5C\x83\x40\x83\x5C\x83\x6A\x91\x69 info@example.jp \x83\x40\x95\x5C";
const std::string kHead =
    "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
    "</head>\r\n";

// Pages that declare no encoding, with text whose byte pairs are also valid UTF-8: the half-width
// katakana of "ﾋｰﾛｰ" in Shift_JIS (CB B0 DB B0), the kanji of "鉄道" in EUC-JP (C5 B4 C6 BB).
// Chromium reads both in their own encoding.
struct UndeclaredPage {
    const char* encoding;
    std::string page;
};
std::string undeclared(std::string_view text, const char* encoding) {
    return platform::codepage::encodeAs(
        testing_support::u16("<!DOCTYPE html>\r\n<html><head><title>ﾋｰﾛｰ</title></head><body>\r\n"
                             "<p>" +
                             std::string(text) + "</p>\r\n</body></html>\r\n"),
        encoding);
}
const UndeclaredPage kShiftJisPage{
    "CP932", undeclared("新しいﾎｰﾑﾍﾟｰｼﾞを作りました。ﾋｰﾛｰの本です。お問い合わせはﾒｰﾙ "
                        "info@example.jp でどうぞ。",
                        "CP932")};
const UndeclaredPage kEucJpPage{
    "EUC-JP", undeclared("鉄道と道路の発表です。有名店長の速達便はこちらです。お問い合わせはメール "
                         "info@example.jp でどうぞ。",
                         "EUC-JP")};

}  // namespace

TEST(PageEncoding, DetectsTheDeclaredOrTheLikelyEncoding) {
    const testing_support::PinCodePage pinned("UTF-8");
    using platform::pageencoding::detectHtml;
    using platform::pageencoding::detectText;
    const struct {
        std::string bytes, html, text;
    } cases[] = {
        {kHead + kJapanese, "CP932", "CP932"},
        {"<meta charset='euc-jp'>\xA4\xA2", "EUC-JP", "CP932"},
        {"<meta charset=utf-8>\xE3\x81\x82", "UTF-8", "UTF-8"},
        {"<meta charset=\"no-such-set\">\xE3\x81\x82", "UTF-8", "UTF-8"},
        {"\xEF\xBB\xBF<p>x</p>", "UTF-8", "UTF-8"},
        {"\xFF\xFE<\0p\0", "UTF-16LE", "UTF-16LE"},
        {std::string("\xFE\xFF\0<\0p", 6), "UTF-16BE", "UTF-16BE"},
        {"<p>" + kJapanese + "</p>", "CP932", "CP932"},
        // Browsers look at the first 1,024 bytes whatever they hold; comments do not count.
        {"<head></head><meta charset=Shift_JIS>", "CP932", "UTF-8"},
        {"<!-- <meta charset=euc-jp> --><meta charset=utf-8>\xE3\x81\x82", "UTF-8", "UTF-8"},
        {"<body>" + std::string(1100, ' ') + "<p><meta charset=euc-jp>\xE3\x81\x82", "UTF-8",
         "UTF-8"},
        // Any label browsers know, in either form of the declaration.
        {"<meta charset=\" X-EUC-JP \">\xA4\xA2", "EUC-JP", "CP932"},
        {"<meta content='text/html;charset=x-sjis' http-equiv=Content-Type><p>x</p>", "CP932",
         "UTF-8"},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=euc-jp\">", "EUC-JP",
         "UTF-8"},
        {"<meta charset=latin1>caf\xE9", "CP1252", "UTF-8"},
        // A head read byte by byte is not UTF-16, whatever it says.
        {"<meta charset=utf-16>\xE3\x81\x82", "UTF-8", "UTF-8"},
        // Undeclared: what browsers find in the text.
        {kShiftJisPage.page, "CP932", "CP932"},
        {kEucJpPage.page, "EUC-JP", "UTF-8"},
        {"<p>Caf\xC3\xA9</p>", "UTF-8", "UTF-8"},
        {"<p>Caf\xE9 cr\xE8me, d\xE9j\xE0 vu \xE0 No\xEBl.</p>", "CP1252", "UTF-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detectHtml(c.bytes), c.html) << c.bytes;
        EXPECT_EQ(detectText(c.bytes), c.text) << c.bytes;
    }
}

TEST(PageEncoding, LabelsLeadToTheEncodingsBrowsersRead) {
    using platform::pageencoding::encodingOfLabel;
    const struct {
        std::string label;
        std::optional<std::string> encoding;
    } cases[] = {
        {"x-euc-jp", "EUC-JP"},
        {"cseucpkdfmtjapanese", "EUC-JP"},
        {"x-sjis", "CP932"},
        {"windows-31j", "CP932"},
        {"MS_Kanji", "CP932"},
        {"csshiftjis", "CP932"},
        {"latin1", "CP1252"},
        {"ascii", "CP1252"},
        {"ISO-8859-1", "CP1252"},
        {"utf8", "UTF-8"},
        {"unicode-1-1-utf-8", "UTF-8"},
        {"utf-16", "UTF-16LE"},
        {"unicodefffe", "UTF-16BE"},
        {"gb2312", "GB18030"},
        {"ks_c_5601-1987", "CP949"},
        {" \t\n\f\rShift_JIS \r\n", "CP932"},  // ASCII whitespace around it
        {"\vshift_jis", std::nullopt},         // not ASCII whitespace
        {"shift_jis2", std::nullopt},
        {"shift_jis x-sjis", std::nullopt},
        {"", std::nullopt},
        {"iso-2022-kr", std::nullopt},  // browsers show no text of it
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodingOfLabel(c.label), c.encoding) << c.label;
    for (const auto& e : platform::pageencoding::labelledEncodings()) {
        if (!e.iconvName.empty()) {
            EXPECT_TRUE(platform::codepage::knownName(std::string(e.iconvName))) << e.iconvName;
        }
    }
}

// Pages without a declaration are read in the encoding found, coded in it, and written back in
// it: the bytes outside the coded address stay as they were.
TEST(PageEncoding, UndeclaredPagesAreCodedInTheEncodingFound) {
    const TempDir dir;
    for (const UndeclaredPage& c : {kShiftJisPage, kEucJpPage}) {
        writeBytes(dir.file("page.htm"), c.page);
        const std::u16string shown =
            html_decode::shownText(platform::codepage::decodeAs(c.page, c.encoding));
        for (const char* mode : {"/E", "/FE"}) {
            const Outcome r = veilmark(dir, {mode, dir.file("page.htm"), dir.file("out.htm")});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::string out = readBytes(dir.file("out.htm"));
            EXPECT_EQ(html_decode::shownText(platform::codepage::decodeAs(out, c.encoding)), shown)
                << c.encoding << " " << mode;
            EXPECT_EQ(out.find("info@example.jp"), std::string::npos) << c.encoding << mode;
            if (std::string(mode) == "/E") {
                const size_t at = c.page.find("info@"), after = c.page.find(".jp ") + 3;
                const size_t tail = c.page.size() - after;
                EXPECT_EQ(out.substr(0, at), c.page.substr(0, at)) << c.encoding;
                EXPECT_EQ(out.substr(out.size() - tail), c.page.substr(after)) << c.encoding;
            }
        }
        // Read and written back whole, byte for byte.
        std::u16string text;
        ModuleMain::TextFileSource source;
        ASSERT_TRUE(ModuleMain::ReadTextFile(testing_support::u16(dir.file("page.htm")), text,
                                             &source, true));
        EXPECT_EQ(source.encoding, c.encoding);
        ASSERT_TRUE(ModuleMain::WriteTextFile(testing_support::u16(dir.file("copy.htm")), text, {},
                                              source.encoding));
        EXPECT_EQ(readBytes(dir.file("copy.htm")), c.page) << c.encoding;
    }
}

// UTF-16 pages in either byte order are read by their mark and written in the code page, the
// mark with them.
TEST(PageEncoding, Utf16PagesAreReadByTheirMark) {
    const TempDir dir;
    const std::u16string page =
        u"<html><body><p>\u3053\u3093\u306B\u3061\u306F info@example.jp "
        u"\U0001F600</p></body></html>";
    for (const bool bigEndian : {false, true}) {
        writeBytes(dir.file("page.htm"),
                   bigEndian ? "\xFE\xFF" + platform::codepage::encodeAs(page, "UTF-16BE")
                             : "\xFF\xFE" + platform::codepage::encodeAs(page, "UTF-16LE"));
        for (const char* mode : {"/E", "/FE"}) {
            const Outcome r = veilmark(dir, {mode, dir.file("page.htm"), dir.file("out.htm")});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::string out = readBytes(dir.file("out.htm"));
            ASSERT_EQ(out.rfind("\xEF\xBB\xBF", 0), 0u) << mode << bigEndian;  // U+FEFF in UTF-8
            EXPECT_TRUE(platform::codepage::isValidUtf8(out)) << mode << bigEndian;
            EXPECT_EQ(out.find("info@example.jp"), std::string::npos) << mode << bigEndian;
            // The writer ends the text with a line end, as it ends every page.
            EXPECT_EQ(html_decode::shownText(platform::codepage::decodeUtf8(out.substr(3))),
                      html_decode::shownText(page + u"\r\n"))
                << mode << bigEndian;
        }
    }
}

TEST(PageEncoding, TextFilesAndPagesOpenInTheirOwnEncoding) {
    const testing_support::PinCodePage pinned("UTF-8");
    const TempDir dir;
    const std::u16string japanese = asShiftJis(kJapanese);
    writeBytes(dir.file("notes.txt"), kJapanese + "\r\n");
    writeBytes(dir.file("page.htm"), kHead + kJapanese);
    std::u16string text;
    ModuleMain::TextFileSource source;
    ASSERT_TRUE(
        ModuleMain::ReadTextFile(testing_support::u16(dir.file("notes.txt")), text, &source));
    EXPECT_EQ(text, japanese);
    EXPECT_EQ(source.encoding, "CP932");
    ASSERT_TRUE(
        ModuleMain::ReadTextFile(testing_support::u16(dir.file("page.htm")), text, &source, true));
    EXPECT_EQ(text, asShiftJis(kHead) + japanese);
    // Written back in that encoding, byte for byte.
    ASSERT_TRUE(ModuleMain::WriteTextFile(testing_support::u16(dir.file("copy.htm")), text, {},
                                          source.encoding));
    EXPECT_EQ(readBytes(dir.file("copy.htm")), kHead + kJapanese + "\r\n");
}

TEST(PageEncoding, ShiftJisPagesKeepTheirTextUnderAUtf8Locale) {
    const TempDir dir;
    for (const bool declared : {true, false}) {
        const std::string source = (declared ? kHead : std::string("<html>\r\n")) + "<body><p>" +
                                   kJapanese + "</p></body></html>\r\n";
        writeBytes(dir.file("page.htm"), source);
        for (const char* mode : {"/E", "/FE"}) {
            const Outcome r = veilmark(dir, {mode, dir.file("page.htm"), dir.file("out.htm")});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::string out = readBytes(dir.file("out.htm"));
            // What a browser shows, reading the page as Shift_JIS.
            EXPECT_EQ(html_decode::shownText(asShiftJis(out)),
                      html_decode::shownText(asShiftJis(source)))
                << mode << (declared ? " declared" : " undeclared");
            EXPECT_EQ(out.find("info@example.jp"), std::string::npos) << mode;
            if (std::string(mode) == "/E") {
                // Only the address changed: the bytes before and after it are the source's.
                const size_t at = source.find("info@");
                const size_t tail = source.size() - source.find(" \x83\x40\x95\x5C</p>");
                EXPECT_EQ(out.substr(0, at), source.substr(0, at));
                EXPECT_EQ(out.substr(out.size() - tail), source.substr(source.size() - tail));
            }
        }
    }
}

TEST(FileModeSources, OnlyRegularFilesAreRead) {
    const TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    mkdir(dir.file("folder").c_str(), 0755);
    const struct {
        std::string source, reason;
    } cases[] = {{dir.file("pipe"), "not a regular file"},
                 {"/dev/zero", "not a regular file"},
                 {dir.file("folder"), std::strerror(EISDIR)}};
    for (const auto& c : cases) {
        for (const char* mode : {"/E", "/FE"}) {
            const Outcome r = veilmark(dir, {mode, c.source, dir.file("out.htm")});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "Veilmark: cannot read " + c.source + ": " + c.reason + "\n");
            EXPECT_FALSE(std::ifstream(dir.file("out.htm")).good());
        }
    }
}

TEST(FileModeSources, RunningOutOfMemoryEndsWithOneLine) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#endif
    const TempDir dir;
    {
        std::ofstream page(dir.file("big.htm"), std::ios::binary);
        const std::string line(1023, 'a');
        for (int i = 0; i < 48 * 1024; ++i)
            page << line << '\r';
    }
    // Lines that end in a lone CR are joined anew, so this page is decoded whole: that alone
    // needs the page's bytes and twice as much for its text.
    const Outcome r = veilmark(dir, {"/FE", dir.file("big.htm"), dir.file("out.htm")}, 128u << 20);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Veilmark: cannot convert " + dir.file("big.htm") + ": " +
                         std::strerror(ENOMEM) + "\n");
    EXPECT_FALSE(std::ifstream(dir.file("out.htm")).good());
}

// A window's run: it tells how far it has come, and a stop leaves no destination behind.
TEST(FileModeSources, AWatchedRunCountsThePageAndAStopLeavesNothing) {
    const TempDir dir;
    std::string page;
    while (page.size() < (4u << 20))
        page += "<p>Mail info" + std::to_string(page.size()) + "@example.jp</p>\n";
    writeBytes(dir.file("big.htm"), page);

    JobProgress progress;
    const FileModeResult done = EncodePage({.source = testing_support::u16(dir.file("big.htm")),
                                            .destination = testing_support::u16(dir.file("a.htm")),
                                            .progress = &progress});
    EXPECT_TRUE(done.ok) << testing_support::u8(done.error);
    EXPECT_EQ(progress.total.load(), page.size());
    EXPECT_EQ(progress.done.load(), page.size());

    std::stop_source stop;
    stop.request_stop();
    const FileModeResult stopped =
        EncodePage({.source = testing_support::u16(dir.file("big.htm")),
                    .destination = testing_support::u16(dir.file("b.htm")),
                    .stop = stop.get_token()});
    EXPECT_EQ(stopped.failure, FileModeResult::Failure::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.htm")));
    EXPECT_EQ(testing_support::filesUnder(dir.path()).size(), 2u);  // nothing of the second run
}

// A long text is written in batches of the usual size: none of them may end inside a surrogate
// pair, or its halves would be written as two "?".
TEST(FileModeSources, LongTextsAreBatchedWithoutSplittingAPair) {
    const testing_support::PinCodePage pin("UTF-8");
    const TempDir dir;
    std::u16string text = u"x";
    std::string bytes = "x";
    for (int i = 0; i < 400'000; ++i) {
        text += u"\U0001F600";
        bytes += "\xF0\x9F\x98\x80";
    }
    PageWriter file(testing_support::u16(dir.file("out.htm")), std::nullopt, "UTF-8");
    ASSERT_TRUE(file.open());
    file.write(text);
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readBytes(dir.file("out.htm")), bytes + "\r\n");
}
