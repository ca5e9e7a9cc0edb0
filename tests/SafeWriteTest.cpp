#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "AsOtherUser.h"
#include "FuseMount.h"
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

// A UNIX socket bound at path, while the result lives (-1 where the path is too long for one).
struct BoundSocket {
    explicit BoundSocket(const std::string& path) : fd(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        std::strcpy(address.sun_path, path.c_str());
        bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() { close(fd); }
    int fd;
    bool bound = false;
};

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

// A write that stays in its folder (a page of a destination tree) never reaches outside it
// through what stands at its name: a link is replaced by the file, a second name of an outside
// file is replaced, and a FIFO, a socket or a device is refused without being opened (a FIFO
// without a reader would hold the write for ever).
TEST(SafeWrite, InAFolderNothingAtTheNameLeadsOutside) {
    const TempDir outside, dir;
    writeBytes(outside.file("secret"), "outside");
    std::filesystem::create_symlink(outside.file("secret"), dir.file("link.htm"));
    std::filesystem::create_symlink(outside.file("made"), dir.file("dangling.htm"));
    std::filesystem::create_hard_link(outside.file("secret"), dir.file("second.htm"));
    ASSERT_EQ(mkfifo(dir.file("pipe.htm").c_str(), 0600), 0);
    const BoundSocket socket(dir.file("socket.htm"));
    const bool device = mknod(dir.file("null.htm").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    using platform::Reach;
    for (const char* name : {"link.htm", "dangling.htm", "second.htm"}) {
        EXPECT_TRUE(platform::writeFileAtomic(dir.file(name), "new", Reach::InFolder)) << name;
        EXPECT_FALSE(platform::isSymlink(dir.file(name))) << name;
        EXPECT_EQ(readBytes(dir.file(name)), "new") << name;
    }
    // A copy that keeps what exists takes a link's place all the same.
    std::filesystem::create_symlink(outside.file("secret"), dir.file("copy.htm"));
    EXPECT_TRUE(
        platform::copyFile(dir.file("link.htm"), dir.file("copy.htm"), false, Reach::InFolder));
    EXPECT_EQ(readBytes(dir.file("copy.htm")), "new");
    EXPECT_EQ(readBytes(outside.file("secret")), "outside");
    EXPECT_FALSE(std::filesystem::exists(outside.file("made")));
    EXPECT_EQ(entriesIn(outside.path()), 1u);

    std::vector<std::string> special{"pipe.htm"};
    if (socket.bound) special.push_back("socket.htm");
    if (device) special.push_back("null.htm");
    for (const std::string& name : special) {
        const platform::FileResult refused =
            platform::writeFileAtomic(dir.file(name), "new", Reach::InFolder);
        EXPECT_EQ(refused.reason(), "not a regular file") << name;
        EXPECT_EQ(platform::copyFile(dir.file("link.htm"), dir.file(name), false, Reach::InFolder)
                      .reason(),
                  "not a regular file")
            << name;
    }
    struct stat st {};
    lstat(dir.file("pipe.htm").c_str(), &st);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A FIFO, a device or a pipe behind /dev/stdout is written through, every byte, and nothing is
// synced there (a device refuses fdatasync).
TEST(SafeWrite, PipesAndDevicesTakeEveryByteUnsynced) {
    const TempDir dir;
    std::string big(12 << 20, 'x');
    for (size_t i = 0; i < big.size(); i += 4099)
        big[i] = static_cast<char>('a' + i % 26);
    writeBytes(dir.file("big"), big);
    EXPECT_TRUE(platform::writeFileAtomic("/dev/null", big));
    EXPECT_TRUE(platform::copyFile(dir.file("big"), "/dev/null"));

    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const bool copy : {false, true}) {
        std::string received;
        std::thread reader([&] { received = readBytes(fifo); });
        EXPECT_TRUE(copy ? platform::copyFile(dir.file("big"), fifo)
                         : platform::writeFileAtomic(fifo, big));
        reader.join();
        EXPECT_EQ(received.size(), big.size()) << copy;
        EXPECT_TRUE(received == big) << copy;
    }

    // A reader that leaves early makes the write fail with the system's reason; no signal ends
    // the process.
    std::thread leaving([&fifo] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        char first = 0;
        (void)!read(fd, &first, 1);
        close(fd);
    });
    EXPECT_EQ(platform::writeFileAtomic(fifo, big).error(), EPIPE);
    leaving.join();

    // Standard output that is a pipe, named by /dev/stdout (a link of /proc to "pipe:[...]").
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        _exit(platform::writeFileAtomic("/dev/stdout", big) ? 0 : 1);
    }
    close(ends[1]);
    std::string received;
    char buffer[65536];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        received.append(buffer, static_cast<size_t>(n));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(received == big) << received.size();
}

// Named temporary files carry their writer's process and its start: the next write in the folder
// removes those of a writer that is gone, and leaves a live writer's and every kept old content
// alone.
TEST(SafeWrite, TheNextWriteRemovesTheTemporaryFilesOfAWriterThatIsGone) {
    const TempDir dir;
    const std::string dead = testing_support::writersTemporaryName();
    const std::string live = testing_support::writersTemporaryName(getpid());
    const std::string reused = ".vmk-write-" + std::to_string(getpid()) + "-1-0a0b0c0d0e0f";
    // One of an older version, which names no writer, stays until it lay unchanged for an hour.
    const std::string oldForm = ".vmk-write-0a0b0c0d0e0f";
    const std::string kept = "page.htm.vmk-old-Ab12Cd";
    for (const std::string& name : {dead, live, reused, oldForm, kept})
        writeBytes(dir.file(name), "left");
    ASSERT_TRUE(platform::writeFileAtomic(dir.file("page.htm"), "new"));
    for (const std::string& name : {dead, reused})
        EXPECT_FALSE(std::filesystem::exists(dir.file(name))) << name;
    for (const std::string& name : {live, oldForm, kept})
        EXPECT_TRUE(std::filesystem::exists(dir.file(name))) << name;
    EXPECT_TRUE(platform::isTemporaryName(dead));
    EXPECT_TRUE(platform::isKeptOldContent(kept));
    EXPECT_FALSE(platform::isKeptOldContent("notes.vmk-old-list.htm"));
}

// Where the file system makes no unnamed files (FUSE, here through bindfs), a writer killed with
// SIGKILL leaves its named temporary file; the next write in that folder removes it.
TEST(SafeWrite, AKilledWritersFileOnFuseGoesWithTheNextWrite) {
    const testing_support::FuseMount fuse;
    if (!fuse.mounted()) GTEST_SKIP() << "no FUSE mount through bindfs here";
    const std::string below = fuse.below(), mount = fuse.mount();
    const pid_t child = fork();
    if (child == 0) {
        platform::AtomicFile file(mount + "/page.htm");
        if (file.open()) file.write(std::string(1 << 20, 'x'));
        raise(SIGKILL);
    }
    waitpid(child, nullptr, 0);
    const auto leftovers = [&below] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(below))
            n += e.path().filename().string().starts_with(".vmk-write-");
        return n;
    };
    if (leftovers() == 0) GTEST_SKIP() << "this FUSE mount makes unnamed files";
    ASSERT_TRUE(platform::writeFileAtomic(mount + "/other.htm", "new"));
    EXPECT_EQ(leftovers(), 0u);
    EXPECT_FALSE(std::filesystem::exists(below + "/page.htm"));
}
