// Runs the real Veilmark executable on fixture pages in a private folder, with no display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "HtmlDecode.h"
#include "RunProgram.h"
#include "TestSupport.h"
#include "engine/HtmlSegments.h"
#include "engine/cSearchMA.h"

extern char** environ;

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::u8;
using testing_support::writeBytes;

namespace {

// Whether the child has ended, leaving it to be waited for.
bool ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
           info.si_pid != 0;
}

struct RunResult {
    int exitCode = -1;
    std::string err;
};

// A copy of Veilmark in its own folder, so its settings file is the test's own.
class Installed {
  public:
    Installed() : program_(testing_support::installProgram(dir_.path(), "Veilmark")) {}

    const TempDir& dir() const { return dir_; }
    void settings(const std::string& ini) const { writeBytes(dir_.file("Veilmark.ini"), ini); }

    // windowed: a window is expected; once the program has its termination handler in place,
    // it gets SIGTERM, as at a log-off.
    RunResult run(const std::vector<std::string>& args, const std::string& cwd = {},
                  bool windowed = false) const {
        const std::string errFile = dir_.file(".stderr");
        // No display and no Qt platform: the batch modes must not need one.
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "HOME=" + dir_.path()};
        if (windowed) {
            env.push_back("QT_QPA_PLATFORM=offscreen");
            env.push_back("XDG_RUNTIME_DIR=" + dir_.path());
        }
        // The test's own locale (pinned, or the Japanese one of the second run), and a
        // sanitizer build's options.
        for (const char* name : {"LC_ALL", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                env.push_back(name + ("=" + std::string(value)));
        }
        const pid_t pid = testing_support::startProgram(program_, args, env, cwd, errFile);
        int status = 0;
        if (windowed) {
            // Ready is what the process itself shows: SIGTERM handled or blocked for reading.
            const bool ready = testing_support::waitFor(
                [pid] { return testing_support::takesSignal(pid, SIGTERM) || ended(pid); });
            EXPECT_TRUE(ready) << "no termination handler";
            kill(pid, SIGTERM);
        }
        waitpid(pid, &status, 0);
        RunResult r;
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.err = readBytes(errFile);
        return r;
    }

  private:
    TempDir dir_;
    std::string program_;
};

const std::string kPage =
    "<html><head><title>Contact</title>\r\n"
    "<style>p.mail { color: blue }</style></head>\r\n"
    "<body><!-- maintainer: web@example.jp -->\r\n"
    "<p>Write to <a href=\"mailto:info@example.jp\">info@example.jp</a> today.</p>\r\n"
    "<img src=\"x.png\" alt=\"sales@example.jp\" title=\"info@example.jp\">\r\n"
    "<p>Or sales@example.jp, or \"info@example.jp\" for &amp; &copy; questions.</p>\r\n"
    "<script type=\"text/javascript\">var a = \"keep@example.jp\"; if (1 < 2) {}</script>\r\n"
    "</body></html>\r\n";

std::u16string shown(const std::u16string& html) {
    return html_decode::shownText(html);
}

std::vector<std::string> tagNames(const std::string& html) {
    std::vector<std::string> names;
    const std::regex tag("<(/?[A-Za-z]+)");
    for (std::sregex_iterator it(html.begin(), html.end(), tag), end; it != end; ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

std::string withoutGeneratedScripts(std::string html) {
    const std::string head = "<script type=\"text/javascript\">\r\n<!--\r\ndocument.write(";
    for (size_t at = html.find(head); at != std::string::npos; at = html.find(head, at)) {
        html.erase(at, html.find("</script>", at) + 9 - at);
    }
    return html;
}

// Addresses that stand plain outside script and style.
std::u16string plainAddresses(std::u16string_view html) {
    std::u16string list;
    for (const HtmlSegment& s : SplitHtml(html)) {
        if (s.part != HtmlPart::RawText)
            cSearchMA().SearchMailAddress(html.substr(s.begin, s.end - s.begin), list);
    }
    return list;
}

}  // namespace

TEST(VeilmarkCli, ProtectsEveryAddressForEveryFormAndNumberFormat) {
    const Installed veilmark;
    writeBytes(veilmark.dir().file("page.htm"), kPage);
    for (int form = 0; form <= 5; ++form) {
        for (int hex = 0; hex <= 3; ++hex) {
            veilmark.settings("[Setting.Main]\r\nEncodeType=" + std::to_string(form) +
                              "\r\nUseHexCode=" + std::to_string(hex) + "\r\n");
            const RunResult r = veilmark.run(
                {"/E", veilmark.dir().file("page.htm"), veilmark.dir().file("out.htm")});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::string out = readBytes(veilmark.dir().file("out.htm"));
            const std::string context =
                "form " + std::to_string(form) + " hex " + std::to_string(hex) + "\n" + out;
            // Read with the script strings' escapes decoded, as the script gets them.
            EXPECT_EQ(shown(html_decode::unicodeEscapes(u16(out))), shown(u16(kPage))) << context;
            EXPECT_EQ(tagNames(withoutGeneratedScripts(out)), tagNames(kPage)) << context;
            EXPECT_EQ(plainAddresses(u16(out)), u"") << context;
            // The script's string gives the script the same address, hidden from a scan.
            const size_t script = out.find("var a = \"");
            ASSERT_NE(script, std::string::npos) << context;
            const std::string literal =
                out.substr(script + 9, out.find('"', script + 9) - script - 9);
            EXPECT_EQ(html_decode::unicodeEscapes(u16(literal)), u"keep@example.jp") << context;
            EXPECT_EQ(literal.find('@'), std::string::npos) << context;
            EXPECT_NE(out.find("\"; if (1 < 2) {}"), std::string::npos) << context;
        }
    }
}

TEST(VeilmarkCli, EncodesWholePages) {
    const Installed veilmark;
    writeBytes(veilmark.dir().file("a.htm"), kPage);
    ASSERT_EQ(veilmark.run({"/FE", "a.htm", "b.htm"}, veilmark.dir().path()).exitCode, 0);
    ASSERT_EQ(veilmark.run({"/FE", "a.htm", "c.htm"}, veilmark.dir().path()).exitCode, 0);
    const std::string b = readBytes(veilmark.dir().file("b.htm"));
    const std::string c = readBytes(veilmark.dir().file("c.htm"));
    EXPECT_NE(b, c);
    for (const std::string& out : {b, c}) {
        EXPECT_EQ(shown(u16(out)), shown(u16(kPage))) << out;
        EXPECT_EQ(tagNames(out), tagNames(kPage)) << out;
        EXPECT_NE(out.find("<style>p.mail { color: blue }</style>"), std::string::npos);
        EXPECT_NE(out.find("var a = \"keep@example.jp\"; if (1 < 2) {}"), std::string::npos);
    }
    // A page of many stretches is decoded in pieces, coded on two threads and written on a
    // third, in page order.
    std::string big;
    for (int i = 0; i < 3000; ++i)
        big += "<p>Part " + std::to_string(i) + "</p>\r\n" + kPage;  // out of order would show
    writeBytes(veilmark.dir().file("big.htm"), big);
    for (const char* mode : {"/FE", "/E"}) {
        ASSERT_EQ(veilmark.run({mode, "big.htm", "big-out.htm"}, veilmark.dir().path()).exitCode,
                  0);
        const std::string out = readBytes(veilmark.dir().file("big-out.htm"));
        EXPECT_EQ(shown(html_decode::unicodeEscapes(u16(out))), shown(u16(big))) << mode;
        EXPECT_EQ(out.find("info@example.jp"), std::string::npos) << mode;
    }
    // Converted onto itself, directly or through a second link, a large page is read rather
    // than mapped: holding it leased would keep the conversion from writing it.
    for (const char* target : {"link.htm", "big.htm"}) {
        writeBytes(veilmark.dir().file("big.htm"), big);
        std::filesystem::remove(veilmark.dir().file("link.htm"));
        std::filesystem::create_hard_link(veilmark.dir().file("big.htm"),
                                          veilmark.dir().file("link.htm"));
        ASSERT_EQ(veilmark.run({"/FE", "big.htm", target}, veilmark.dir().path()).exitCode, 0);
        const std::string out = readBytes(veilmark.dir().file(target));
        EXPECT_NE(out, big);
        EXPECT_EQ(shown(html_decode::unicodeEscapes(u16(out))), shown(u16(big))) << target;
    }

    // An empty page is copied as it is.
    writeBytes(veilmark.dir().file("empty.htm"), "\r\n\r\n");
    ASSERT_EQ(veilmark.run({"/FE", veilmark.dir().file("empty.htm"), "copy.htm"}).exitCode, 0);
    EXPECT_EQ(readBytes(veilmark.dir().file("copy.htm")), "\r\n\r\n");
}

TEST(VeilmarkCli, PathsResolveAsDesigned) {
    const Installed veilmark;
    const std::string site = veilmark.dir().file("My Site, new");
    std::filesystem::create_directories(site + "/sub");
    writeBytes(site + "/a.htm", "<p>x@y</p>");
    writeBytes(site + "/in.htm", "<p>x@y</p>");

    ASSERT_EQ(veilmark.run({"/E", site + "/a.htm", site + "/b.htm"}).exitCode, 0);
    EXPECT_EQ(readBytes(site + "/b.htm").find("x@y"), std::string::npos);

    // A relative source counts from the current folder, the destination from the source's.
    ASSERT_EQ(veilmark.run({"/E", "../in.htm", "out.htm"}, site + "/sub").exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(site + "/out.htm"));
    EXPECT_FALSE(std::filesystem::exists(site + "/sub/out.htm"));

    // Quotes and shell characters in names reach the file system as they are.
    const std::string odd = site + "/it's \"q\" $x;.htm";
    writeBytes(odd, "<p>q@r</p>");
    ASSERT_EQ(veilmark.run({"/FE", odd, "odd out.htm"}).exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(site + "/odd out.htm"));
}

TEST(VeilmarkCli, CopiesPagesWithoutAddresses) {
    const Installed veilmark;
    const std::string utf16("\xFF\xFE<\0p\0>\0", 8);
    writeBytes(veilmark.dir().file("plain.htm"), utf16);
    ASSERT_EQ(veilmark.run({"/E", veilmark.dir().file("plain.htm"), "copy.htm"}).exitCode, 0);
    EXPECT_EQ(readBytes(veilmark.dir().file("copy.htm")), utf16);

    // Same file, no address: untouched, to the modification time (set in the past, so any
    // write would show).
    const timespec past[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, veilmark.dir().file("plain.htm").c_str(), past, 0), 0);
    struct stat before {
    }, after{};
    stat(veilmark.dir().file("plain.htm").c_str(), &before);
    ASSERT_EQ(veilmark.run({"/E", veilmark.dir().file("plain.htm"), "plain.htm"}).exitCode, 0);
    stat(veilmark.dir().file("plain.htm").c_str(), &after);
    EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);

    // A UTF-16 page with an address is written back in the code page.
    writeBytes(veilmark.dir().file("u16.htm"), std::string("\xFF\xFEx\0@\0y\0", 8));
    ASSERT_EQ(veilmark.run({"/E", veilmark.dir().file("u16.htm"), "u16.htm"}).exitCode, 0);
    const std::string converted = readBytes(veilmark.dir().file("u16.htm"));
    EXPECT_EQ(converted.rfind("\xEF\xBB\xBF", 0), 0u);  // U+FEFF in UTF-8
    EXPECT_NE(converted.find("&#64;"), std::string::npos);
}

TEST(VeilmarkCli, BadInputGetsOneLineAndLeavesFilesAlone) {
    const Installed veilmark;
    writeBytes(veilmark.dir().file("dest.htm"), "old");
    RunResult r =
        veilmark.run({"/E", veilmark.dir().file("missing.htm"), veilmark.dir().file("dest.htm")});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("missing.htm"), std::string::npos);
    EXPECT_EQ(readBytes(veilmark.dir().file("dest.htm")), "old");

    writeBytes(veilmark.dir().file("src.htm"), "<p>x@y</p>");
    r = veilmark.run(
        {"/FE", veilmark.dir().file("src.htm"), veilmark.dir().file("no/such/dest.htm")});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos);

    r = veilmark.run({"/E"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("/E"), std::string::npos);
}

TEST(VeilmarkCli, OtherCommandLinesChooseAWindow) {
    const Installed veilmark;
    writeBytes(veilmark.dir().file("page.htm"), "<p>x@y</p>");
    // Without the windows module the program says so.
    RunResult r = veilmark.run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("VeilmarkWindows.so"), std::string::npos) << r.err;

    // Lower-case /e is no switch: the whole text is tried as a file path, and the main window
    // opens; SIGTERM closes it as a log-off would, writing its settings.
    if (!std::filesystem::exists(std::string(std::getenv("VEILMARK_BIN")) +
                                 "/VeilmarkWindows.so")) {
        GTEST_SKIP() << "built without windows";
    }
    testing_support::installProgram(veilmark.dir().path(), "VeilmarkWindows.so");
    // No desktop session: one line, and no window.
    r = veilmark.run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the windows need a desktop session"), std::string::npos) << r.err;

    // A page opens the risk checker, which SIGTERM closes without its question.
    r = veilmark.run({"\"" + veilmark.dir().file("page.htm") + "\""}, {}, true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    r = veilmark.run({"/e", "page.htm", "out.htm"}, veilmark.dir().path(), true);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(veilmark.dir().file("out.htm")));
    EXPECT_NE(readBytes(veilmark.dir().file("Veilmark.ini")).find("RealTimeEncoding=0"),
              std::string::npos);
}
