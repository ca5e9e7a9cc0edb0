#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "TestSupport.h"
#include "common/cExecute.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::writeBytes;

namespace {

// A file that another process writes shows up (its writers rename it into place).
bool appears(const std::string& path) {
    return testing_support::waitFor([&path] { return std::filesystem::exists(path); });
}

// A script that writes its arguments, one a line, to the file named by its first argument.
void writeRecorder(const std::string& path) {
    writeBytes(path,
               "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
               "\"$out.tmp\"\n"
               "pwd >> \"$out.tmp\"; mv \"$out.tmp\" \"$out\"\n");
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

}  // namespace

TEST(Execute, SplitsCommandLines) {
    const TempDir dir;
    std::filesystem::create_directories(dir.file("Program Files/Veilmark"));
    writeBytes(dir.file("Program Files/Veilmark/Veilmark"), "");
    const std::u16string veilmark = u16(dir.file("Program Files/Veilmark/Veilmark"));
    std::filesystem::create_directories(dir.file("site"));  // a folder is no file to start
    const struct {
        std::u16string line;
        std::u16string file;
        std::u16string parameters;
    } cases[] = {
        {u"sh readme.txt", u"sh", u"readme.txt"},  // found on PATH
        {veilmark + u" /E \"/My Site/a.htm\" \"/x y/b.htm\"", veilmark,
         u"/E \"/My Site/a.htm\" \"/x y/b.htm\""},
        {u"nosuchprogram readme.txt", u"nosuchprogram readme.txt", u""},
        {u"single", u"single", u""},
        {u" sh x", u" sh x", u""},
        {u"\"/a b/c.htm\"", u"/a b/c.htm", u""},
        {u"\"/a b/c\" -x", u"/a b/c", u" -x"},
        {u"\"unclosed x", u"unclosed x", u""},
        {u16(dir.file("site page.htm")), u16(dir.file("site page.htm")), u""},
    };
    for (const auto& c : cases) {
        const cExecute::CommandLine split = cExecute::SplitCommandLine(c.line);
        EXPECT_EQ(split.file, c.file) << testing_support::u8(c.line);
        EXPECT_EQ(split.parameters, c.parameters) << testing_support::u8(c.line);
    }
    EXPECT_EQ(cExecute::SplitParameters(u" /E \"/My Site/a.htm\"  b.htm x\"y z\""),
              (std::vector<std::u16string>{u"/E", u"/My Site/a.htm", u"b.htm", u"xy z"}));
    EXPECT_EQ(cExecute::SplitParameters(u""), std::vector<std::u16string>{});
}

TEST(Execute, WaitsForTheChildWhileThePumpRuns) {
    const TempDir dir;
    const std::string go = dir.file("go");
    // The child ends only once the pump has run three times: the wait keeps pumping, and
    // it ends with the child.
    int pumps = 0;
    cExecute launcher([&] {
        if (++pumps == 3) writeBytes(go, "");
    });
    EXPECT_TRUE(launcher.ShellX(
        u"/bin/sh", {u"-c", u"while [ ! -e \"$0\" ]; do sleep 0.01; done", u16(go)}, true, u""));
    EXPECT_GE(pumps, 3);
    EXPECT_TRUE(std::filesystem::exists(go));
}

TEST(Execute, AStopEndsOnlyTheWaitItWasAskedFor) {
    const TempDir dir;
    const std::string done = dir.file("done");
    cExecute launcher;
    launcher.RequestStop();  // asked while nothing runs, as when a window closed earlier
    EXPECT_TRUE(
        launcher.ShellX(u"/bin/sh", {u"-c", u"sleep 0.2; : > \"$0\"", u16(done)}, true, u""));
    EXPECT_TRUE(std::filesystem::exists(done));  // the wait lasted until the child ended
}

TEST(Execute, StartWithoutWaitingLeavesNoZombie) {
    const TempDir dir;
    cExecute launcher;
    EXPECT_TRUE(launcher.ShellX(
        u"/bin/sh", {u"-c", u"echo started > \"$0\"", u16(dir.file("flag"))}, false, u""));
    // The middle process is gone when ShellX returns; WNOWAIT leaves a zombie to be seen.
    siginfo_t info{};
    EXPECT_EQ(waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT), -1);
    EXPECT_EQ(errno, ECHILD);  // no child of ours is left, ended or not
    EXPECT_TRUE(appears(dir.file("flag")));
    EXPECT_FALSE(launcher.ShellX(u16(dir.file("missing")), {}, false, u""));
    EXPECT_FALSE(launcher.ShellX(u16(dir.file("missing")), {}, true, u""));
}

TEST(Execute, CommandLinesReachTheProgramWhole) {
    const TempDir dir;
    const std::string recorder = dir.file("record");
    writeRecorder(recorder);
    cExecute launcher;
    const std::string out = dir.file("args");
    // Names with quotes, blanks, commas and shell characters arrive as they are.
    const std::vector<std::u16string> odd{u"/E", u"/a b/it's \"q\", $x;`y`.htm", u"*"};
    std::vector<std::u16string> args{u16(out)};
    args.insert(args.end(), odd.begin(), odd.end());
    ASSERT_TRUE(launcher.ShellX(u16(recorder), args, true, u16(dir.path())));
    EXPECT_EQ(readBytes(out), "/E\n/a b/it's \"q\", $x;`y`.htm\n*\n" + dir.path() + "\n");

    // A command line: the file, then its parameters as quoted groups and words.
    std::filesystem::remove(out);
    ASSERT_TRUE(launcher.ShellX(
        u"\"" + u16(recorder) + u"\" \"" + u16(out) + u"\" /FE \"/My Site/a.htm\" b.htm", 1, 0,
        true, u""));
    EXPECT_EQ(readBytes(out),
              "/FE\n/My Site/a.htm\nb.htm\n" + std::filesystem::current_path().string() + "\n");
}

TEST(Execute, DocumentsOpenWithTheDesktop) {
    const TempDir dir;
    const TempDir bin;
    // A stand-in for xdg-open that records what it was asked to open.
    writeBytes(bin.file("xdg-open"),
               "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"" + dir.file("opened") + "\"\n");
    std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
    writeBytes(dir.file("page one.htm"), "<p>x</p>");
    const testing_support::ScopedEnv path("PATH", bin.path() + ":" + getenv("PATH"));
    cExecute launcher;
    EXPECT_TRUE(launcher.ShellX(u"\"" + u16(dir.file("page one.htm")) + u"\"", 1, 0, true, u""));
    EXPECT_EQ(readBytes(dir.file("opened")), dir.file("page one.htm") + "\n");
    // Nothing that names a file: the first word is started from PATH.
    EXPECT_TRUE(launcher.ShellX(u"true no such file", 1, 0, true, u""));
    EXPECT_FALSE(launcher.ShellX(u"no-such-program-anywhere x", 1, 0, true, u""));
}
