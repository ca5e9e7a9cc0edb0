#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "FuseMount.h"
#include "TestSupport.h"
#include "platform/Files.h"
#include "platform/MappedFile.h"

using testing_support::readBytes;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeBytes;

TEST(Files, ReadsWholeFilesAndGivesTheReasonOfAFailure) {
    const TempDir dir;
    writeBytes(dir.file("a"), std::string("x\0y", 3));
    std::string bytes;
    EXPECT_TRUE(platform::readFile(dir.file("a"), bytes));
    EXPECT_EQ(bytes, std::string("x\0y", 3));

    const struct {
        std::string path;
        int error;
    } failures[] = {{dir.file("missing"), ENOENT}, {dir.path(), EISDIR}};
    for (const auto& f : failures) {
        bytes = "stale";
        const platform::FileResult result = platform::readFile(f.path, bytes);
        EXPECT_EQ(result.error(), f.error) << f.path;
        EXPECT_EQ(result.reason(), std::strerror(f.error));
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(Files, AtomicWriteKeepsPermissionsAndLeavesNoTemporaryFile) {
    const TempDir dir;
    const std::string target = dir.file("page.htm");
    writeBytes(target, "old");
    chmod(target.c_str(), 0640);
    ASSERT_TRUE(platform::writeFileAtomic(target, "new"));
    EXPECT_EQ(readBytes(target), "new");
    struct stat st {};
    stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const mode_t old = umask(022);
    ASSERT_TRUE(platform::writeFileAtomic(dir.file("fresh"), "x"));
    umask(old);
    stat(dir.file("fresh").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(Files, FailedWriteReportsAndKeepsTheOldContent) {
    const TempDir dir;
    std::filesystem::create_directory(dir.file("folder"));
    // A folder cannot be replaced by a file; a missing folder cannot take one.
    EXPECT_EQ(platform::writeFileAtomic(dir.file("folder"), "x").error(), EISDIR);
    EXPECT_TRUE(platform::isDirectory(dir.file("folder")));
    EXPECT_EQ(platform::writeFileAtomic(dir.file("no/such/file"), "x").error(), ENOENT);
}

TEST(Files, WriteInterruptedBeforeItsRenameLeavesTheOldContent) {
    const TempDir dir;
    const std::string target = dir.file("settings.ini");
    writeBytes(target, "old content");
    const pid_t child = fork();
    if (child == 0) {
        platform::AtomicFile file(target);
        if (file.open()) file.write("half of the new con");
        _exit(0);  // dies before commit, as a crash would
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(readBytes(target), "old content");
}

TEST(Files, SearchFileOrder) {
    const TempDir dir;
    const TempDir pathDir;
    writeBytes(dir.file("here.txt"), "");
    writeBytes(pathDir.file("onpath.txt"), "");
    const testing_support::ScopedCwd cwd(dir.path());
    const testing_support::ScopedEnv path("PATH", "/nonexistent:" + pathDir.path());

    EXPECT_EQ(platform::searchFile("here.txt"), dir.path() + "/here.txt");
    EXPECT_EQ(platform::searchFile("onpath.txt"), pathDir.path() + "/onpath.txt");
    EXPECT_EQ(platform::searchFile(dir.file("here.txt")), dir.file("here.txt"));
    EXPECT_EQ(platform::searchFile(dir.path()), dir.path());  // folders are found too
    EXPECT_FALSE(platform::searchFile("nowhere.txt"));
    EXPECT_FALSE(platform::searchFile(dir.file("nowhere.txt")));
    EXPECT_FALSE(platform::searchFile(""));
    // The program's own folder comes first.
    const std::string self = platform::programFolder();
    const std::string selfName = "platform_tests";
    EXPECT_EQ(platform::searchFile(selfName), self + selfName);
}

TEST(Files, TemporaryFilesAndFolders) {
    const TempDir dir;
    {
        const ScopedEnv tmp("TMPDIR", dir.path());
        EXPECT_EQ(platform::tempFolder(), dir.path() + "/");
        const std::string temp = platform::makeTempFile();
        EXPECT_EQ(temp.rfind(dir.path() + "/vmk", 0), 0u);
        EXPECT_TRUE(platform::exists(temp));
        EXPECT_NE(platform::makeTempFile(), temp);
    }
    {
        const ScopedEnv tmp("TMPDIR", dir.path() + "/missing");
        EXPECT_EQ(platform::makeTempFile(), "");
    }
    {
        const ScopedEnv tmp("TMPDIR", std::nullopt);
        EXPECT_EQ(platform::tempFolder(), "/tmp/");
    }
    EXPECT_EQ(platform::currentFolder().back(), '/');
    EXPECT_EQ(platform::programFolder().back(), '/');
}

TEST(Files, SettingsFileLocation) {
    const TempDir programs;
    const TempDir config;
    const ScopedEnv configHome("XDG_CONFIG_HOME", config.path());
    EXPECT_EQ(platform::settingsFilePath(programs.path(), "Veilmark.ini"),
              programs.file("Veilmark.ini"));
    // A folder that cannot take the file sends it to the configuration folder.
    EXPECT_EQ(platform::settingsFilePath(programs.file("missing"), "Veilmark.ini"),
              config.path() + "/veilmark/Veilmark.ini");
    // An installed program's folder belongs to the system, whoever runs it.
    EXPECT_EQ(platform::settingsFilePath("/usr/lib/veilmark", "Veilmark.ini"),
              config.path() + "/veilmark/Veilmark.ini");
    EXPECT_TRUE(platform::isDirectory(config.path() + "/veilmark"));
}

TEST(Files, DesktopFolder) {
    const TempDir home;
    const ScopedEnv homeVar("HOME", home.path());
    const ScopedEnv configHome("XDG_CONFIG_HOME", home.file(".config"));
    EXPECT_EQ(platform::desktopFolder(), home.path() + "/");  // nothing else there
    std::filesystem::create_directories(home.file("Desktop"));
    EXPECT_EQ(platform::desktopFolder(), home.file("Desktop") + "/");
    // user-dirs.dirs names the folder, "$HOME" standing for the home folder.
    std::filesystem::create_directories(home.file(".config"));
    std::filesystem::create_directories(home.file("Schreibtisch"));
    writeBytes(home.file(".config/user-dirs.dirs"),
               "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    EXPECT_EQ(platform::desktopFolder(), home.file("Schreibtisch") + "/");
}

// A large file is mapped instead of read. While it is mapped nobody can shorten it: another
// process that truncates it waits until the mapping ends, and the lease break's signal does
// not end this one.
TEST(Files, MappedFileKeepsItsBytesUntilItEnds) {
    if (std::ifstream("/proc/sys/fs/leases-enable").get() == '0') GTEST_SKIP() << "no leases";
    const TempDir dir;
    const std::string page = dir.file("big.htm");
    const std::string content = std::string(2 * 1024 * 1024, 'x') + "end";
    writeBytes(page, content);
    writeBytes(dir.file("small.htm"), "small");
    EXPECT_EQ(platform::MappedFile::open(dir.file("small.htm"), nullptr), nullptr);
    const int writer = ::open(page.c_str(), O_WRONLY);
    EXPECT_EQ(platform::MappedFile::open(page, nullptr), nullptr);  // open for writing: no lease
    ::close(writer);

    struct stat st {};
    auto mapped = platform::MappedFile::open(page, &st);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->bytes(), content);
    EXPECT_EQ(static_cast<size_t>(st.st_size), content.size());
    const pid_t child = fork();
    if (child == 0) _exit(truncate(page.c_str(), 0) == 0 ? 0 : 1);
    // The kernel lists the lease as breaking once the truncation waits on it.
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    ASSERT_TRUE(testing_support::waitFor([&] {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);) {
            if (line.find("BREAKING") != std::string::npos && line.find(inode) != std::string::npos)
                return true;
        }
        return false;
    }));
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);  // still waiting for the mapping to end
    EXPECT_EQ(mapped->bytes(), content);
    mapped.reset();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(std::filesystem::file_size(page), 0u);
    struct sigaction io {};
    sigaction(SIGIO, nullptr, &io);
    EXPECT_EQ(io.sa_handler, SIG_DFL);
}

// Once the lease is gone (after the lease-break time, or on a file system that cannot keep
// leases) another process can cut or write a mapped page. A read past the cut gives zeros instead
// of ending the process, and the mapping tells that its bytes were not the file's.
TEST(Files, AMappedFileCutOrWrittenUnderItIsToldAsChanged) {
    if (std::ifstream("/proc/sys/fs/leases-enable").get() == '0') GTEST_SKIP() << "no leases";
    for (const bool cut : {true, false}) {
        const TempDir dir;
        const std::string page = dir.file("big.htm");
        writeBytes(page, std::string(3 * 1024 * 1024, 'x'));
        const auto mapped = platform::MappedFile::open(page, nullptr);
        ASSERT_NE(mapped, nullptr);
        EXPECT_TRUE(mapped->check());
        // The lease given up, as the kernel does when its break time has passed.
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (std::filesystem::read_symlink(e.path(), ec) == page)
                fcntl(std::stoi(e.path().filename().string()), F_SETLEASE, F_UNLCK);
        }
        if (cut) {
            ASSERT_EQ(truncate(page.c_str(), 1024 * 1024), 0);
            EXPECT_EQ(mapped->bytes()[1024 * 1024 - 1], 'x');
            EXPECT_EQ(mapped->bytes().back(), '\0');
        } else {
            const int writer = ::open(page.c_str(), O_WRONLY);
            ASSERT_EQ(pwrite(writer, "y", 1, 0), 1);
            ::close(writer);
        }
        EXPECT_EQ(mapped->check().reason(), "changed while read") << cut;
    }
}

// FUSE grants a lease it cannot keep: a page cut below a bindfs mount while mapped through it
// is read without a crash and told as changed.
TEST(Files, AMappedFileOnFuseCutBelowTheMountIsToldAsChanged) {
    const testing_support::FuseMount fuse;
    if (!fuse.mounted()) GTEST_SKIP() << "no FUSE mount through bindfs here";
    const std::string below = fuse.below(), mount = fuse.mount();
    writeBytes(below + "/big.htm", std::string(3 * 1024 * 1024, 'x'));
    const auto mapped = platform::MappedFile::open(mount + "/big.htm", nullptr);
    ASSERT_NE(mapped, nullptr);
    ASSERT_EQ(truncate((below + "/big.htm").c_str(), 1024 * 1024), 0);
    struct stat st {};
    ASSERT_EQ(stat((mount + "/big.htm").c_str(), &st), 0);  // the mount learns the new size
    ASSERT_EQ(st.st_size, 1024 * 1024);
    size_t xs = 0;
    for (const char c : mapped->bytes())
        xs += c == 'x';
    EXPECT_LE(xs, 3u * 1024 * 1024);
    EXPECT_EQ(mapped->check().reason(), "changed while read");
}

// A sparse file of 10 GB is copied in little memory, its holes kept; the copy is whole.
TEST(Files, ALargeSparseFileIsCopiedInPiecesWithItsHoles) {
    const TempDir dir;
    const std::string source = dir.file("disk.img"), copy = dir.file("copy.img");
    const off_t size = 10LL << 30;
    {
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(pwrite(fd, "middle", 6, size / 2), 6);
        ASSERT_EQ(ftruncate(fd, size), 0);
        ::close(fd);
    }
    const pid_t child = fork();
    if (child == 0) _exit(platform::copyFile(source, copy) ? 0 : 1);
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    EXPECT_LT(usage.ru_maxrss, self.ru_maxrss + 64 * 1024) << "KB at most";

    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, size);
    EXPECT_LT(st.st_blocks * 512, 64LL << 20);  // the holes stayed holes
    std::ifstream in(copy, std::ios::binary);
    char head[4], middle[6];
    in.read(head, 4);
    in.seekg(size / 2);
    in.read(middle, 6);
    EXPECT_EQ(std::string(head, 4), "head");
    EXPECT_EQ(std::string(middle, 6), "middle");
}

// One rule for every file read beneath a site's folder: nothing leads out of it, a link that
// stays inside is followed, and a FIFO is refused without waiting for a writer. The kernel's
// way and the walk for kernels without openat2 agree on every case.
TEST(Files, FilesBeneathAFolderNeverLeaveIt) {
    const TempDir dir;
    namespace fs = std::filesystem;
    const std::string site = dir.file("site");
    fs::create_directories(site + "/sub");
    writeBytes(dir.file("secret.txt"), "secret");
    writeBytes(site + "/a.txt", "a");
    writeBytes(site + "/sub/b.txt", "b");
    fs::create_symlink("sub/b.txt", site + "/in.txt");
    fs::create_symlink("../a.txt", site + "/sub/up.txt");
    fs::create_symlink("sub", site + "/sublink");
    fs::create_symlink("../secret.txt", site + "/out.txt");
    fs::create_symlink(dir.file("secret.txt"), site + "/absolute.txt");
    fs::create_symlink("..", site + "/parent");
    fs::create_symlink("loop", site + "/loop");
    ASSERT_EQ(mkfifo((site + "/fifo").c_str(), 0600), 0);
    constexpr int kNotRegular = -1;
    const struct {
        std::string relative;
        std::string bytes;  // what is read, when error is 0
        int error;
    } cases[] = {
        {"a.txt", "a", 0},
        {"sub/b.txt", "b", 0},
        {"in.txt", "b", 0},         // a link inside
        {"sub/up.txt", "a", 0},     // a link inside, by ".."
        {"sublink/b.txt", "b", 0},  // a link to a folder inside
        {"sub/../a.txt", "a", 0},
        {"out.txt", "", EXDEV},  // links out
        {"absolute.txt", "", EXDEV},
        {"parent/secret.txt", "", EXDEV},
        {"../secret.txt", "", EXDEV},  // ".." above the folder
        {"sub/../../secret.txt", "", EXDEV},
        {dir.file("secret.txt"), "", EXDEV},  // absolute
        {"fifo", "", kNotRegular},
        {"sub", "", EISDIR},
        {"missing.txt", "", ENOENT},
        {"loop", "", ELOOP},
    };
    const int folder = platform::openFolder(site);
    ASSERT_GE(folder, 0);
    for (const auto& c : cases) {
        std::string bytes = "stale";
        const platform::FileResult read = platform::readFileBeneath(site, c.relative, bytes);
        const int error =
            c.error == kNotRegular ? platform::FileResult::notRegularFile().error() : c.error;
        EXPECT_EQ(read.error(), error) << c.relative << ": " << read.reason();
        EXPECT_EQ(bytes, c.bytes) << c.relative;

        // The walk: the same file or the same refusal.
        const int fd = platform::openBeneathByWalk(folder, c.relative);
        const int walkError = errno;
        struct stat st {};
        if (c.error == 0 || c.error == kNotRegular || c.error == EISDIR) {
            ASSERT_GE(fd, 0) << c.relative << ": " << std::strerror(walkError);
            ASSERT_EQ(fstat(fd, &st), 0);
            if (c.error == 0) {
                char buffer[16];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                EXPECT_EQ(std::string(buffer, static_cast<size_t>(std::max<ssize_t>(n, 0))),
                          c.bytes)
                    << c.relative;
            }
            EXPECT_EQ(S_ISFIFO(st.st_mode), c.error == kNotRegular) << c.relative;
            ::close(fd);
        } else {
            EXPECT_LT(fd, 0) << c.relative;
            EXPECT_EQ(walkError, c.error) << c.relative << ": " << std::strerror(walkError);
        }
    }
    ::close(folder);
}
