#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "AsOtherUser.h"
#include "TestSupport.h"
#include "platform/CodePage.h"
#include "platform/Files.h"
#include "platform/ProfileFile.h"

using testing_support::asOtherUser;
using testing_support::giveToStepUser;
using testing_support::readBytes;
using testing_support::StepUserDir;
using testing_support::TempDir;
using testing_support::writeBytes;

namespace {

size_t entriesIn(const std::string& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

TEST(SafeWrite, ALinkKeepsPointingAndHardLinkedNamesShareTheNewContent) {
    const TempDir dir;
    writeBytes(dir.file("real.htm"), "old");
    std::filesystem::create_symlink("real.htm", dir.file("link.htm"));
    ASSERT_TRUE(platform::writeFileAtomic(dir.file("link.htm"), "new"));
    EXPECT_TRUE(platform::isSymlink(dir.file("link.htm")));
    EXPECT_EQ(readBytes(dir.file("real.htm")), "new");

    // A dangling link gets the file it names.
    std::filesystem::create_symlink("later.htm", dir.file("dangling.htm"));
    ASSERT_TRUE(platform::writeFileAtomic(dir.file("dangling.htm"), "made"));
    EXPECT_TRUE(platform::isSymlink(dir.file("dangling.htm")));
    EXPECT_EQ(readBytes(dir.file("later.htm")), "made");

    writeBytes(dir.file("one.htm"), "old content");
    std::filesystem::create_hard_link(dir.file("one.htm"), dir.file("two.htm"));
    ASSERT_TRUE(platform::writeFileAtomic(dir.file("two.htm"), "new"));
    EXPECT_EQ(readBytes(dir.file("one.htm")), "new");
    EXPECT_TRUE(platform::sameFile(dir.file("one.htm"), dir.file("two.htm")));
    EXPECT_EQ(entriesIn(dir.path()), 6u);
}

TEST(SafeWrite, ReadOnlyFileIsRefusedAndAFileInALockedFolderIsWrittenInPlace) {
    const StepUserDir dir;
    if (const std::string why = dir.unreachable(); !why.empty()) GTEST_SKIP() << why;
    giveToStepUser(dir.path());
    const std::string readOnly = dir.file("ro.htm");
    const std::string locked = dir.file("locked");
    writeBytes(readOnly, "keep");
    giveToStepUser(readOnly);
    chmod(readOnly.c_str(), 0444);
    mkdir(locked.c_str(), 0755);  // root's folder: nobody may not create files in it
    writeBytes(locked + "/page.htm", "old");
    giveToStepUser(locked + "/page.htm");
    if (geteuid() != 0) chmod(locked.c_str(), 0555);

    EXPECT_TRUE(asOtherUser([&] {
        const platform::FileResult refused = platform::writeFileAtomic(readOnly, "lost");
        return refused.error() == EACCES && refused.reason() == std::strerror(EACCES) &&
               platform::writeFileAtomic(locked + "/page.htm", "new content");
    }));
    EXPECT_EQ(readBytes(readOnly), "keep");
    EXPECT_EQ(readBytes(locked + "/page.htm"), "new content");
    EXPECT_EQ(entriesIn(locked), 1u);
    chmod(locked.c_str(), 0755);
}

TEST(SafeWrite, KeepsOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const TempDir dir;
    const std::string page = dir.file("page.htm");
    writeBytes(page, "old");
    ASSERT_EQ(chown(page.c_str(), testing_support::kNobody, testing_support::kNobody), 0);
    ASSERT_TRUE(platform::writeFileAtomic(page, "new"));
    struct stat st {};
    stat(page.c_str(), &st);
    EXPECT_EQ(st.st_uid, testing_support::kNobody);
    EXPECT_EQ(st.st_gid, testing_support::kNobody);
}

TEST(SafeWrite, AFifoIsWrittenThroughAndNeverReadAsASource) {
    const TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = readBytes(fifo); });
    EXPECT_TRUE(platform::writeFileAtomic(fifo, "through"));
    reader.join();
    EXPECT_EQ(received, "through");
    struct stat st {};
    lstat(fifo.c_str(), &st);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // Refused at once, without waiting for a writer or reading without end.
    for (const std::string& source : {fifo, std::string("/dev/zero")}) {
        std::string bytes;
        const platform::FileResult result = platform::readFile(source, bytes);
        EXPECT_FALSE(result) << source;
        EXPECT_EQ(result.reason(), "not a regular file");
    }
}

TEST(SafeWrite, NoTemporaryFileOutlivesAKillOrAFileSizeLimit) {
    const TempDir dir;
    const std::string target = dir.file("page.htm");
    writeBytes(target, "old");
    const struct {
        int signal;
        bool limit;
    } cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {0, true}};
    for (const auto& c : cases) {
        const pid_t child = fork();
        if (child == 0) {
            if (c.limit) {
                const rlimit small{4, 4};
                setrlimit(RLIMIT_FSIZE, &small);
            }
            platform::AtomicFile file(target);
            file.open();
            const platform::FileResult written = file.write("far more than four bytes");
            if (c.limit) _exit(written.error() == EFBIG ? 0 : 1);
            raise(c.signal);
            _exit(3);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (c.limit) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal);
        }
        EXPECT_EQ(readBytes(target), "old");
        EXPECT_EQ(entriesIn(dir.path()), 1u) << c.signal;
    }
}

TEST(SafeSettings, AFileThatCannotBeReadIsNotOverwritten) {
    const StepUserDir dir;
    if (const std::string why = dir.unreachable(); !why.empty()) GTEST_SKIP() << why;
    giveToStepUser(dir.path());
    const std::string ini = dir.file("Veilmark.ini");
    writeBytes(ini, "; note\r\n[A]\r\nx=1\r\n");
    giveToStepUser(ini);
    chmod(ini.c_str(), 0200);
    EXPECT_TRUE(asOtherUser([&] { return !platform::writeProfileString(ini, "A", "y", "2"); }));
    chmod(ini.c_str(), 0600);
    EXPECT_EQ(readBytes(ini), "; note\r\n[A]\r\nx=1\r\n");
}

TEST(SafeSettings, AWritableFileInALockedFolderIsLockedAndWrittenInPlace) {
    const StepUserDir dir;
    if (const std::string why = dir.unreachable(); !why.empty()) GTEST_SKIP() << why;
    giveToStepUser(dir.path());
    const std::string folder = dir.file("programs");
    mkdir(folder.c_str(), 0755);
    const std::string ini = folder + "/Veilmark.ini";
    writeBytes(ini, "[A]\r\nx=1\r\n");
    giveToStepUser(ini);
    if (geteuid() != 0) chmod(folder.c_str(), 0555);
    EXPECT_TRUE(asOtherUser([&] {
        return platform::writeProfileString(ini, "A", "y", "2") &&
               platform::getProfileString(ini, "A", "y", "") == "2";
    }));
    EXPECT_EQ(readBytes(ini), "[A]\r\nx=1\r\ny=2\r\n");
    EXPECT_EQ(entriesIn(folder), 1u);
    chmod(folder.c_str(), 0755);
}

TEST(SafeSettings, AHugeFileIsReadOnlyAsFarAsTheLimitAndKeptWholeOnWrite) {
    const TempDir dir;
    const std::string ini = dir.file("Veilmark.ini");
    const std::string filler(2 << 20, '\n');  // no settings file is this large
    writeBytes(ini, "[A]\r\nx=1\r\n" + filler + "[B]\r\ny=2\r\n");
    EXPECT_EQ(platform::getProfileString(ini, "A", "x", "none"), "1");
    EXPECT_EQ(platform::getProfileString(ini, "B", "y", "none"), "none");  // past the limit
    ASSERT_TRUE(platform::writeProfileString(ini, "A", "z", "3"));
    const std::string after = readBytes(ini);
    EXPECT_TRUE(after.starts_with("[A]\r\nx=1\r\nz=3\r\n")) << after.substr(0, 20);
    EXPECT_TRUE(after.ends_with("[B]\r\ny=2\r\n"));
}

TEST(SafeSettings, LineBreaksAndNulAreRefusedInEveryPart) {
    const TempDir dir;
    const std::string ini = dir.file("Veilmark.ini");
    writeBytes(ini, "[A]\r\nx=1\r\n");
    const std::string nul("a\0b", 3);
    const struct {
        std::string section, key, value;
    } cases[] = {{"A", "x", "2\r\n[B]"}, {"A", "x", "2\ny=3"}, {"A", "x", "2\rz"}, {"A", "x", nul},
                 {"A\r\n", "x", "2"},    {"A", "x\ny", "2"},   {nul, "x", "2"},    {"A", nul, "2"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(platform::writeProfileString(ini, c.section, c.key, c.value)) << c.value;
    }
    EXPECT_EQ(readBytes(ini), "[A]\r\nx=1\r\n");
}

TEST(SafeCodePage, OnlyTheHighByteEscapesAreBytesAgain) {
    for (const char* page : {"UTF-8", "CP932"}) {
        const testing_support::PinCodePage pinned(page);
        EXPECT_EQ(platform::codepage::encode(u"a\xDC80\xDCFF"), "a\x80\xFF") << page;
        EXPECT_EQ(platform::codepage::encode(u"<\xDC3C>\xDC00\xDC7F\xDBFF"), "<?>???") << page;
    }
}

// A kill while a write in place (a file with several names) goes over the old content leaves
// that content on disk: in the copy beside the names that the write keeps until it is whole.
TEST(SafeWrite, AKillDuringAWriteInPlaceLosesNothing) {
    const std::string old(32 << 20, 'o'), fresh(48 << 20, 'n');
    for (int run = 0; run < 3; ++run) {
        const TempDir dir;
        writeBytes(dir.file("one.htm"), old);
        std::filesystem::create_hard_link(dir.file("one.htm"), dir.file("two.htm"));
        const int watch = ::open(dir.file("one.htm").c_str(), O_RDONLY);
        const pid_t child = fork();
        if (child == 0) _exit(platform::writeFileAtomic(dir.file("two.htm"), fresh) ? 0 : 1);
        // Killed as soon as the new content has begun to go over the old.
        char first = 'o';
        while (first == 'o' && waitpid(child, nullptr, WNOHANG) == 0)
            (void)!pread(watch, &first, 1, 0);
        kill(child, SIGKILL);
        ::close(watch);
        waitpid(child, nullptr, 0);
        const std::string now = readBytes(dir.file("one.htm"));
        bool oldKept = now == old;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (e.path().filename().string().starts_with("two.htm.vmk-old-"))
                oldKept |= readBytes(e.path().string()) == old;
        }
        EXPECT_TRUE(now == fresh || oldKept) << run << ": " << now.size();
    }
}
