#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "AsOtherUser.h"
#include "TestSupport.h"
#include "platform/Process.h"
#include "platform/ProfileFile.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::waitFor;
using testing_support::writeBytes;

namespace {

// Waits for the child to end, and ends it when it does not (a hang the test then reports);
// its status, or nothing after such a hang.
std::optional<int> endOf(pid_t child) {
    int status = 0;
    if (waitFor([&] { return waitpid(child, &status, WNOHANG) == child; },
                std::chrono::seconds(60)))
        return status;
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return std::nullopt;
}

}  // namespace

TEST(ProfileFile, ReadsWithTheWindowsRules) {
    const TempDir dir;
    const std::string ini = dir.file("v.ini");
    writeBytes(ini,
               "; comment\r\n"
               "[Setting.Main]\r\n"
               "  EncodeType =  3  \r\n"
               "Quoted=\"a b\"\n"
               "Single='x'\r"
               "Unmatched=\"y'\r\n"
               "[ setting.menu ]\r\n"
               "NoShowMenu=0\r\n");
    const struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Setting.Main", "EncodeType", "3"},       {"SETTING.MAIN", "encodetype", "3"},
        {"Setting.Main", "Quoted", "a b"},         {"Setting.Main", "Single", "x"},
        {"Setting.Main", "Unmatched", "\"y'"},     {"Setting.Menu", "NoShowMenu", "0"},
        {"Setting.Menu", "EncodeType", "default"}, {"Setting.Agent", "Enabled", "default"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::getProfileString(ini, c.section, c.key, "default"), c.expected)
            << c.section << "/" << c.key;
    }
    EXPECT_EQ(platform::getProfileString(dir.file("none.ini"), "a", "b", "d"), "d");
}

TEST(ProfileFile, WriteChangesOneKeyAndKeepsEverythingElse) {
    const TempDir dir;
    const std::string ini = dir.file("v.ini");
    EXPECT_TRUE(platform::writeProfileString(ini, "Setting.Main", "Language", "1"));
    EXPECT_EQ(readBytes(ini), "[Setting.Main]\r\nLanguage=1\r\n");

    writeBytes(ini,
               "; keep me\r\n[Setting.Main]\r\nlanguage=0\r\nodd line\r\n\r\n[Other]\r\nk=v\r\n");
    EXPECT_TRUE(platform::writeProfileString(ini, "setting.main", "Language", "1"));
    EXPECT_TRUE(platform::writeProfileString(ini, "Setting.Main", "EncodeType", "2"));
    EXPECT_TRUE(platform::writeProfileString(ini, "Setting.Agent", "Enabled", "True"));
    EXPECT_EQ(readBytes(ini),
              "; keep me\r\n[Setting.Main]\r\nLanguage=1\r\nodd line\r\nEncodeType=2\r\n\r\n"
              "[Other]\r\nk=v\r\n[Setting.Agent]\r\nEnabled=True\r\n");
    EXPECT_FALSE(platform::writeProfileString(dir.file("no/such.ini"), "a", "b", "c"));
}

TEST(ProfileFile, TwoProcessesWritingAtOnceLoseNoKey) {
    // Enough writes that, with both writers let go at once, an unlocked read-modify-write loses
    // keys every run (checked by locking on the link's name instead of the file's).
    constexpr int kWrites = 20;
    // Through one name, and through two names of one file: symbolic and hard links.
    for (const std::string names : {"same", "symlink", "hardlink"}) {
        const TempDir dir;
        const std::string ini = dir.file("shared.ini");
        std::string other = ini;
        if (names == "symlink") {
            other = dir.file("link.ini");
            std::filesystem::create_symlink("shared.ini", other);
        } else if (names == "hardlink") {
            writeBytes(ini, "");
            other = dir.file("second.ini");
            std::filesystem::create_hard_link(ini, other);
        }
        // Both writers wait for the pipe to close, so that their writes overlap from the start.
        int start[2];
        ASSERT_EQ(pipe(start), 0);
        pid_t children[2];
        for (int p = 0; p < 2; ++p) {
            children[p] = fork();
            if (children[p] == 0) {
                close(start[1]);
                char byte;
                if (read(start[0], &byte, 1) != 0) _exit(2);
                bool ok = true;
                for (int k = 0; k < kWrites; ++k) {
                    ok &= platform::writeProfileString(
                        p == 0 ? ini : other, "S",
                        "p" + std::to_string(p) + "k" + std::to_string(k), std::to_string(k));
                }
                _exit(ok ? 0 : 1);
            }
        }
        close(start[0]);
        close(start[1]);
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << names;
        }
        for (int p = 0; p < 2; ++p) {
            for (int k = 0; k < kWrites; ++k) {
                ASSERT_EQ(platform::getProfileString(
                              ini, "S", "p" + std::to_string(p) + "k" + std::to_string(k), ""),
                          std::to_string(k))
                    << names;
            }
        }
    }
}

// The settings lock is the user's own: made 0600 (one made before so too), and a link planted
// at its name is replaced, never followed, so nobody has a file made or changed elsewhere.
TEST(ProfileFile, TheLockFileIsPrivateAndNeverFollowed) {
    for (const std::string at : {"nothing", "an old lock", "a link to nowhere", "a link"}) {
        const TempDir dir;
        const std::string ini = dir.file("v.ini"), lock = ini + ".lock";
        const std::string target = dir.file("target");
        if (at == "an old lock") {
            writeBytes(lock, "");
            chmod(lock.c_str(), 0644);
        } else if (at == "a link") {
            writeBytes(target, "mine");
            chmod(target.c_str(), 0644);
        }
        if (at.starts_with("a link")) {
            ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
        }
        ASSERT_TRUE(platform::writeProfileString(ini, "S", "k", "v")) << at;
        EXPECT_EQ(platform::getProfileString(ini, "S", "k", ""), "v") << at;
        struct stat st {};
        ASSERT_EQ(lstat(lock.c_str(), &st), 0) << at;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << at;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << at;
        if (at == "a link") {
            EXPECT_EQ(readBytes(target), "mine");
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0644u);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target)) << at;
        }
    }
}

// Another user's lock file is never waited for: in the writer's own folder it is replaced by
// the writer's own lock, elsewhere the settings are written without it. (As root, with nobody
// as the other user, who holds the lock all along.)
TEST(ProfileFile, AnotherUsersLockHoldsNobody) {
    using namespace testing_support;
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be two users";
    for (const bool ourFolder : {true, false}) {
        const StepUserDir dir;
        if (const std::string why = dir.unreachable(); !why.empty()) GTEST_SKIP() << why;
        const std::string folder = dir.file("settings");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        chmod(folder.c_str(), 0777);
        if (!ourFolder) giveToStepUser(folder);
        const std::string ini = folder + "/v.ini", lock = ini + ".lock";
        int ready[2], release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            close(ready[0]);
            close(release[1]);
            if (!becomeStepUser()) _exit(2);
            const int fd = open(lock.c_str(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(3);
            (void)!write(ready[1], "x", 1);
            char byte;
            (void)!read(release[0], &byte, 1);  // held until the test lets go
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        char byte = 0;
        const bool holding = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
        // The write runs in a child, so that a hang is seen rather than suffered.
        const pid_t writer = fork();
        if (writer == 0) _exit(platform::writeProfileString(ini, "S", "k", "v") ? 0 : 1);
        const std::optional<int> wrote = endOf(writer);
        close(release[1]);
        endOf(holder);
        ASSERT_TRUE(holding) << ourFolder;
        ASSERT_TRUE(wrote) << "the write hung; our folder: " << ourFolder;
        EXPECT_TRUE(WIFEXITED(*wrote) && WEXITSTATUS(*wrote) == 0) << ourFolder;
        EXPECT_EQ(platform::getProfileString(ini, "S", "k", ""), "v") << ourFolder;
        struct stat st {};
        ASSERT_EQ(lstat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ourFolder ? 0 : kNobody);
        if (ourFolder) {
            EXPECT_EQ(st.st_mode & 07777, 0600u);
        }
    }
}

// A writer waiting for the settings lock ends on SIGTERM: at once where the signal's default
// action ends the process, and by giving way, its write not made, where the program handles
// the signal to close its windows.
TEST(ProfileFile, AWriterWaitingForTheLockEndsOnSigterm) {
    for (const bool handled : {false, true}) {
        const TempDir dir;
        const std::string ini = dir.file("v.ini");
        ASSERT_TRUE(platform::writeProfileString(ini, "S", "k", "old"));
        const int held = open((ini + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        if (child == 0) {
            if (handled && platform::catchTermination() < 0) _exit(3);
            (void)!write(ready[1], "x", 1);
            const bool wrote = platform::writeProfileString(ini, "S", "k", "new");
            _exit(wrote ? 1 : platform::terminationCaught() ? 0 : 2);
        }
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        kill(child, SIGTERM);
        const std::optional<int> status = endOf(child);
        close(held);
        ASSERT_TRUE(status) << "still waiting after SIGTERM; handled: " << handled;
        if (handled) {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
        }
        EXPECT_EQ(platform::getProfileString(ini, "S", "k", ""), "old") << handled;
    }
}
