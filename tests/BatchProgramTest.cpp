// Runs the real Foldwrap, Mailshade and Veilmark on small trees, answering the pickers through
// VEILMARK_BATCH_FOLDERS and reading the message boxes from standard output.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "AsOtherUser.h"
#include "RunProgram.h"
#include "TestSupport.h"

using testing_support::filesUnder;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;
namespace fs = std::filesystem;

namespace {

const std::string kPage = "<p>Mail <a href=\"mailto:me@example.jp\">me@example.jp</a></p>\r\n";
// Fragments of the message-box texts the programs print to standard output; each test checks only
// that a fragment is present, not the whole message.
const std::string kComplete = "The convert process is complete.";
const std::string kRefused = "A chosen folder cannot save";
const std::string kMissing = "Can't find Veilmark";

using Outcome = testing_support::ProgramRun;

// What one run of Bench::run should differ in. Empty folders still set VEILMARK_BATCH_FOLDERS,
// only to an empty value. When both withoutHardLinks and caseBlind are set, only the case-blind
// library is preloaded.
struct Options {
    std::vector<std::string> folders{};  // the pickers' answers
    std::string cwd{};
    bool asOtherUser = false;
    bool withoutHardLinks = false;
    bool caseBlind = false;       // a destination whose names ignore case
    bool withoutDesktop = false;  // no display and no Qt platform named
    rlim_t fileSizeLimit = 0;
};

// The programs in their own folder with an English settings file; the site's folders beside. All
// in a folder that the step's user can reach, for the runs as another user.
class Bench {
  public:
    // Installs the three programs side by side, so each can find the others in its own folder. It
    // also creates an empty site folder for the test to fill.
    Bench() {
        fs::create_directories(programs());
        for (const char* name : {"Veilmark", "Foldwrap", "Mailshade"})
            testing_support::installProgram(programs(), name);
        writeBytes(programs() + "/Veilmark.ini", "[Setting.Main]\r\nLanguage=1\r\n");
        fs::create_directories(source());
    }
    std::string programs() const { return root_.file("programs"); }
    std::string source() const { return root_.file("site"); }
    std::string file(const std::string& name) const { return root_.file(name); }
    const testing_support::StepUserDir& root() const { return root_; }

    // Builds the environment from scratch rather than inheriting it. PATH, locale, HOME and
    // XDG_RUNTIME_DIR are fixed, and the last two point into the bench's own root, so a run writes
    // nothing into the tester's home.
    Outcome run(const std::string& program, const std::vector<std::string>& args,
                const Options& o) const {
        // An absolute program path is run as given, which lets a test choose the working
        // directory. A bare name such as "Mailshade" becomes programs()/Mailshade.
        const std::string path = program.front() == '/' ? program : programs() + "/" + program;
        std::vector<std::string> env{"PATH=/usr/bin:/bin",   "LANG=C.UTF-8",
                                     "LC_ALL=C.UTF-8",       "QT_QPA_PLATFORM=offscreen",
                                     "HOME=" + root_.path(), "XDG_RUNTIME_DIR=" + root_.path()};
        // The pickers' answers go one per line. For example, folders {"/a", "/b"} gives "/a\n/b",
        // so the first picker gets /a and the second gets /b.
        std::string answers;
        for (const std::string& f : o.folders)
            answers += (answers.empty() ? "" : "\n") + f;
        env.push_back("VEILMARK_BATCH_FOLDERS=" + answers);
        // Drops the offscreen platform name entirely, so the program sees neither a display nor a
        // named Qt platform.
        if (o.withoutDesktop) std::erase(env, "QT_QPA_PLATFORM=offscreen");
        // Both fault-injecting libraries are installed next to the programs. Their path therefore
        // lies under the bench root, like every other path in the run.
        if (o.withoutHardLinks || o.caseBlind) {
            // From the programs' folder: LD_PRELOAD cannot name a path that holds a blank.
            env.push_back("LD_PRELOAD=" +
                          testing_support::installProgram(
                              programs(), o.caseBlind ? "libcaseblind.so" : "libnohardlinks.so"));
            // In the sanitizer build the preloaded library comes before the sanitizer's own.
            env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
        }
        return testing_support::runProgram(path, args,
                                           {.env = env,
                                            .cwd = o.cwd,
                                            .asOtherUser = o.asOtherUser,
                                            .fileSizeLimit = o.fileSizeLimit},
                                           root_.path());
    }

  private:
    // Kept in a StepUserDir, so the runs made as the other user can reach the programs and the
    // site under it.
    testing_support::StepUserDir root_;
};

// Plain substring test, used on both output streams and on file contents.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Hands the folder and everything below it to the step's user. This is a no-op unless the tests
// run as root, and hard-linked program files keep their owner.
void giveAllToStepUser(const std::string& folder) {
    testing_support::giveToStepUser(folder);
    for (const auto& e : fs::recursive_directory_iterator(folder))
        testing_support::giveToStepUser(e.path().string());
}

}  // namespace

// Each pair names the source itself, or a folder inside it, as the destination, spelled in a
// different way. Every pair must be refused before anything is written into the source.
TEST(BatchPrograms, TheSourceIsNeverADestination) {
    const Bench b;
    writeBytes(b.source() + "/index.htm", kPage);
    fs::create_directory_symlink(b.source(), b.file("link-to-site"));
    const struct {
        std::string source, destination;
    } refused[] = {
        {b.source() + "/", b.source()},                 // trailing "/"
        {b.source(), b.file("link-to-site")},           // a link to the source as destination
        {b.file("link-to-site"), b.source() + "/out"},  // the source through a link
        {b.source(), b.source() + "/./new/../"},        // dots and a missing folder
    };
    // The refusal is printed, the completion message is not, and the source must still hold only
    // index.htm with its original bytes.
    for (const auto& c : refused) {
        const Outcome r = b.run("Mailshade", {c.source}, {.folders = {c.destination}});
        EXPECT_TRUE(has(r.out, kRefused)) << c.source << " -> " << c.destination;
        EXPECT_FALSE(has(r.out, kComplete));
        EXPECT_EQ(r.exitCode, 1);  // the second picker is cancelled
        EXPECT_EQ(filesUnder(b.source()),
                  (std::map<std::string, std::string>{{"index.htm", kPage}}));
    }
}

// The programs' folder also gets a site/ of its own. If "site" were resolved beside the program
// instead of in the working directory, other.htm would be converted in place of index.htm.
TEST(BatchPrograms, RelativeAndQuotedSourcesNameWhatTheUserMeant) {
    const Bench b;
    // Started from the site's parent: "site" is that folder, not one beside the programs.
    writeBytes(b.source() + "/index.htm", kPage);
    fs::create_directories(b.programs() + "/site");
    writeBytes(b.programs() + "/site/other.htm", kPage);
    Outcome r =
        b.run(b.programs() + "/Mailshade", {"site"}, {.folders = {"out"}, .cwd = b.root().path()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, kComplete));
    // Exactly one file is expected. Seeing other.htm here would mean the wrong "site" was taken.
    auto result = filesUnder(b.file("out"));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_FALSE(has(result["index.htm"], "me@example.jp"));

    // A folder named qq" keeps its quote; "qq" in a pair loses it.
    fs::create_directories(b.file("qq\""));
    fs::create_directories(b.file("qq"));
    writeBytes(b.file("qq\"/quoted.txt"), "q");
    writeBytes(b.file("qq/plain.txt"), "p");
    // The folder's name really ends in a quote, and it must be found by that name as given.
    r = b.run("Foldwrap", {b.file("qq\"")}, {.folders = {b.file("out1")}});
    EXPECT_EQ(filesUnder(b.file("out1")),
              (std::map<std::string, std::string>{{"quoted.txt", "q"}}));
    // The same name wrapped in a pair of quotes must lose them and name qq, so only plain.txt is
    // copied.
    r = b.run("Foldwrap", {"\"" + b.file("qq") + "\""}, {.folders = {b.file("out2")}});
    EXPECT_EQ(filesUnder(b.file("out2")), (std::map<std::string, std::string>{{"plain.txt", "p"}}));
}

// Two plain files and two pages, each with a mode that differs from what umask 022 would give a
// new file. The plain files are also given a timestamp far in the past.
TEST(BatchPrograms, CopiesKeepModeAndTimeAndPagesKeepTheirMode) {
    const Bench b;
    const struct {
        std::string name;
        mode_t mode;
    } files[] = {
        {"private.txt", 0600}, {"cgi.pl", 0755}, {"secret.htm", 0600}, {"tool.html", 0750}};
    // Sets both the access time and the modification time to 1000000000 seconds after the epoch.
    // Only the modification time is checked later.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const auto& f : files) {
        const std::string path = b.source() + "/" + f.name;
        writeBytes(path, kPage);
        chmod(path.c_str(), f.mode);
        utimensat(AT_FDCWD, path.c_str(), old, 0);
    }
    // The umask is process-wide, so the old value is put back once both programs have run.
    const mode_t before = umask(022);
    for (const char* program : {"Mailshade", "Foldwrap"}) {
        const std::string out = b.file(std::string("out-") + program);
        const Outcome r = b.run(program, {b.source()}, {.folders = {out}});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        for (const auto& f : files) {
            struct stat st {};
            ASSERT_EQ(stat((out + "/" + f.name).c_str(), &st), 0) << f.name;
            EXPECT_EQ(st.st_mode & 07777, f.mode) << program << " " << f.name;
            // Only the .txt and .pl files are copied unchanged, so only they must keep their time.
            // The pages are rewritten and must keep just their mode.
            if (f.name.ends_with(".txt") || f.name.ends_with(".pl")) {
                EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec) << f.name;
            }
        }
    }
    umask(before);
}

// Two unreadable files must be reported together after the completion message, and the exit code
// must be 1. The remaining checks cover runs where nothing is done at all.
TEST(BatchPrograms, FailuresAreToldAndGiveTheExitCode) {
    Bench b;
    // The refusals need the step's user to pass into the bench folder; without that the test is
    // skipped with the reason.
    if (const std::string why = b.root().unreachable(); !why.empty()) GTEST_SKIP() << why;
    writeBytes(b.source() + "/good.htm", kPage);
    writeBytes(b.source() + "/locked.htm", kPage);
    writeBytes(b.source() + "/a\nb.txt", "x");
    giveAllToStepUser(b.root().path());
    giveAllToStepUser(b.source());
    // Mode 0 locks out even the owner. As root the files would still be readable, which is why
    // this run goes through asOtherUser.
    chmod((b.source() + "/locked.htm").c_str(), 0);
    chmod((b.source() + "/a\nb.txt").c_str(), 0);
    Outcome r = b.run("Mailshade", {b.source()}, {.folders = {b.file("out")}, .asOtherUser = true});
    EXPECT_EQ(r.exitCode, 1);
    // The completion message must come before the warning. The "2 in all" count is locked.htm plus
    // the name that holds a newline.
    const size_t complete = r.out.find(kComplete);
    const size_t warning = r.out.find("could not be converted or copied (2 in all)");
    ASSERT_NE(complete, std::string::npos) << r.out;
    ASSERT_NE(warning, std::string::npos) << r.out;
    EXPECT_LT(complete, warning);
    EXPECT_TRUE(has(r.out, b.source() + "/locked.htm"));
    // The newline in the name is written as a backslash and "n", so every failure stays on one
    // line of output.
    EXPECT_TRUE(has(r.out, b.source() + "/a\\nb.txt"));  // on one line
    EXPECT_TRUE(has(r.err, "cannot read " + b.source() + "/locked.htm: " + std::strerror(EACCES)));
    EXPECT_FALSE(has(filesUnder(b.file("out"))["good.htm"], "me@example.jp"));

    // Nothing done: a missing source, a cancel, a Veilmark that cannot be started.
    EXPECT_EQ(b.run("Mailshade", {b.file("none")}, {.folders = {b.file("out")}}).exitCode, 1);
    // With no answers in VEILMARK_BATCH_FOLDERS the picker counts as cancelled, and the run ends
    // with 1.
    EXPECT_EQ(b.run("Mailshade", {b.file("programs")}, {}).exitCode, 1);
    // copy_file with default options fails if the target already exists, and the installed file
    // may be a hard link to the build's own program. So it is removed first and a separate copy is
    // written.
    fs::remove(b.programs() + "/Veilmark");
    fs::copy_file(std::string(std::getenv("VEILMARK_BIN")) + "/Veilmark",
                  b.programs() + "/Veilmark");
    // Without an execute bit this Veilmark cannot be started. Foldwrap must then say so, exit 1
    // and create no destination.
    chmod((b.programs() + "/Veilmark").c_str(), 0644);
    r = b.run("Foldwrap", {b.source()}, {.folders = {b.file("out3")}});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.out, kMissing)) << r.out;
    EXPECT_FALSE(fs::exists(b.file("out3")));
}

TEST(BatchPrograms, ExtensionListWithAByteOrderMark) {
    const Bench b;
    writeBytes(b.source() + "/a.php", kPage);
    writeBytes(b.source() + "/b.htm", kPage);
    for (const std::string& list :
         {std::string("\xEF\xBB\xBFphp\r\n"), std::string("\xFF\xFEp\0h\0p\0\r\0\n\0", 12)}) {
        writeBytes(b.programs() + "/Mailshade.dat", list);
        // Cleared between the two list forms, so the second run cannot pass on the first run's
        // output.
        fs::remove_all(b.file("out"));
        const Outcome r = b.run("Mailshade", {b.source()}, {.folders = {b.file("out")}});
        EXPECT_EQ(r.exitCode, 0);
        auto result = filesUnder(b.file("out"));
        EXPECT_FALSE(has(result["a.php"], "me@example.jp"));
        EXPECT_EQ(result["b.htm"], kPage);
    }
}

// A binary file with a NUL byte must arrive whole through the no-hard-link path. An existing
// kept.txt in the destination keeps its old content instead of being replaced.
TEST(BatchPrograms, CopiesWorkWhereTheFileSystemHasNoHardLinks) {
    const Bench b;
    writeBytes(b.source() + "/image.bin", std::string("\x89PNG\0\xff", 6));
    writeBytes(b.source() + "/kept.txt", "new");
    fs::create_directories(b.file("out"));
    writeBytes(b.file("out/kept.txt"), "old");
    const Outcome r =
        b.run("Foldwrap", {b.source()}, {.folders = {b.file("out")}, .withoutHardLinks = true});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(filesUnder(b.file("out")),
              (std::map<std::string, std::string>{{"image.bin", std::string("\x89PNG\0\xff", 6)},
                                                  {"kept.txt", "old"}}));
}

// Veilmark gets pages deeper than the path limit by paths it can open.
TEST(BatchPrograms, FoldersDeeperThanThePathLimitAreWalked) {
    using testing_support::DeepFolders;
    const Bench b;
    // A negative descriptor means the deep tree could not be made. The descriptor is closed before
    // the run, so the program walks the tree on its own.
    const int bottom = DeepFolders::open(b.source(), true);
    ASSERT_GE(bottom, 0);
    DeepFolders::write(bottom, "page.htm", kPage);
    DeepFolders::write(bottom, "image.bin", std::string("\x89PNG\0", 5));
    close(bottom);
    const Outcome r = b.run("Mailshade", {b.source()}, {.folders = {b.file("out")}});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const int out = DeepFolders::open(b.file("out"), false);
    ASSERT_GE(out, 0);
    const std::optional<std::string> page = DeepFolders::read(out, "page.htm");
    EXPECT_TRUE(page && !has(*page, "me@example.jp"));
    // Compares an optional against the expected bytes, so a missing file fails here as well as a
    // wrong one.
    EXPECT_EQ(DeepFolders::read(out, "image.bin"), std::string("\x89PNG\0", 5));
    close(out);
}

// Where the destination ignores case, two names that differ only in case would be one file: the
// first is written, the second fails, naming both.
TEST(BatchPrograms, NamesACaselessDestinationWouldJoinFailNamingBoth) {
    // Page.htm and page.htm would collide on a case-blind destination, while Other.htm collides
    // with nothing. Two files are expected in out: one of the pair and Other.htm.
    const Bench b;
    writeBytes(b.source() + "/Page.htm", kPage);
    writeBytes(b.source() + "/page.htm", kPage);
    writeBytes(b.source() + "/Other.htm", kPage);
    const Outcome r =
        b.run("Foldwrap", {b.source()}, {.folders = {b.file("out")}, .caseBlind = true});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.out, "could not be converted or copied (1 in all)")) << r.out;
    // Either order is accepted, since the test does not fix which of the two names is reached
    // first.
    EXPECT_TRUE(has(r.err, "the destination folder ignores case: Page.htm and page.htm") ||
                has(r.err, "the destination folder ignores case: page.htm and Page.htm"))
        << r.err;
    const auto files = filesUnder(b.file("out"));
    EXPECT_EQ(files.size(), 2u);
    EXPECT_TRUE(files.contains("Other.htm"));
}

// Without hard links a copy still shows its name only once it is whole: a kill the moment the
// name appears finds the whole copy there, never a part that later runs would keep.
TEST(BatchPrograms, AKilledCopyWithoutHardLinksNeverLeavesAPartUnderItsName) {
    const Bench b;
    // 64 << 20 is 67108864 bytes, large enough that the copy is still running when its name first
    // shows.
    const std::string big(64 << 20, 'b');
    writeBytes(b.source() + "/big.bin", big);
    const std::string copy = b.file("out/big.bin");
    const pid_t pid = testing_support::startProgram(
        b.programs() + "/Foldwrap", {b.source()},
        {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "HOME=" + b.root().path(),
         "VEILMARK_BATCH_FOLDERS=" + b.file("out"), "ASAN_OPTIONS=verify_asan_link_order=0",
         "LD_PRELOAD=" + testing_support::installProgram(b.programs(), "libnohardlinks.so")},
        "", b.file("err"));
    // Spins until the copy's name appears or the program has exited; waitpid with WNOHANG returns
    // 0 while the child still runs.
    while (!fs::exists(copy) && waitpid(pid, nullptr, WNOHANG) == 0) {
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // If the name is there at all, it must already have the full size of the source file.
    if (fs::exists(copy)) {
        EXPECT_EQ(fs::file_size(copy), big.size());
    }
}

// A tree converted on many threads and ended by SIGTERM leaves no temporary file, also where every
// temporary file has a name (no hard links, no unnamed files).
TEST(BatchPrograms, ATreeEndedBySigtermLeavesNoTemporaryFile) {
    const Bench b;
    // 300 pages of about 20 KB, each holding an address, give two jobs enough work to be caught
    // part way through.
    const std::string page = "<p>Mail a@example.jp " + std::string(20000, 'x') + "</p>\r\n";
    for (int i = 0; i < 300; ++i)
        writeBytes(b.source() + "/p" + std::to_string(i) + ".htm", page);
    const std::string veilmark = testing_support::installProgram(b.programs(), "veilmark");
    const std::string preload = testing_support::installProgram(b.programs(), "libnohardlinks.so");
    // SIGTERM is sent after 1, 40 and 120 entries have appeared in the output folder, so the
    // program is stopped at different stages of the tree.
    for (const size_t pagesBefore : {1, 40, 120}) {
        const std::string out = b.file("out" + std::to_string(pagesBefore));
        const pid_t pid = testing_support::startProgram(
            veilmark, {"tree", "--mode", "page", "--jobs", "2", b.source(), out},
            {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8", "HOME=" + b.root().path(),
             "ASAN_OPTIONS=verify_asan_link_order=0", "LD_PRELOAD=" + preload},
            "", b.file("err"));
        // Counts the entries directly in out. Entries still under temporary names are counted too,
        // and the loop also ends if the program finishes first.
        while ((!fs::exists(out) || static_cast<size_t>(std::distance(fs::directory_iterator(out),
                                                                      {})) < pagesBefore) &&
               waitpid(pid, nullptr, WNOHANG) == 0) {
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        // Temporary files are recognized by the ".vmk-" prefix; none may remain anywhere under
        // out.
        for (const auto& e : fs::recursive_directory_iterator(out))
            EXPECT_FALSE(e.path().filename().string().starts_with(".vmk-")) << e.path();
    }
}

TEST(FileModePrograms, WritesRespectLinksAndReadOnlyFiles) {
    Bench b;
    const std::string page = b.source() + "/page.htm";
    writeBytes(page, kPage);
    writeBytes(b.file("real.htm"), "old");
    fs::create_symlink(b.file("real.htm"), b.file("link.htm"));
    writeBytes(b.file("one.htm"), "old");
    fs::create_hard_link(b.file("one.htm"), b.file("two.htm"));
    // Both modes must write through a symbolic link, leaving the link in place, and write into a
    // hard-linked file so that its other name sees the same new bytes.
    for (const char* mode : {"/FE", "/E"}) {
        EXPECT_EQ(b.run("Veilmark", {mode, page, b.file("link.htm")}, {}).exitCode, 0);
        EXPECT_TRUE(fs::is_symlink(b.file("link.htm")));
        EXPECT_FALSE(has(readBytes(b.file("real.htm")), "me@example.jp")) << mode;
        EXPECT_EQ(b.run("Veilmark", {mode, page, b.file("two.htm")}, {}).exitCode, 0);
        EXPECT_EQ(readBytes(b.file("one.htm")), readBytes(b.file("two.htm")));
        EXPECT_FALSE(has(readBytes(b.file("one.htm")), "me@example.jp")) << mode;
    }

    // A read-only destination is refused with the system's reason, on one line.
    if (const std::string why = b.root().unreachable(); !why.empty()) GTEST_SKIP() << why;
    // The newline in this name must show as a backslash and "n" in the single error line.
    const std::string readOnly = b.file("read\nonly.htm");
    writeBytes(readOnly, "keep");
    giveAllToStepUser(b.root().path());
    // The file is owned by the step's user with mode 0444, so the write fails with EACCES and the
    // old content must stay.
    chmod(readOnly.c_str(), 0444);
    const Outcome r = b.run("Veilmark", {"/FE", page, readOnly}, {.asOtherUser = true});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Veilmark: cannot write " + b.file("read\\nonly.htm") + ": " +
                         std::strerror(EACCES) + "\n");
    EXPECT_EQ(readBytes(readOnly), "keep");
}

TEST(FileModePrograms, AFileSizeLimitLeavesNoTemporaryFile) {
    const Bench b;
    const std::string page = b.source() + "/page.htm";
    std::string big;
    // Fifty copies of kPage make a page that already exceeds the 1024-byte limit before coding,
    // while the one-line error still fits.
    for (int i = 0; i < 50; ++i)
        big += kPage;
    writeBytes(page, big);
    fs::create_directories(b.file("out"));
    // The coded page outgrows the limit; the error line does not. With unnamed temporary files, and
    // with named ones as on FAT.
    for (const bool withoutHardLinks : {false, true}) {
        const Outcome r = b.run("Veilmark", {"/FE", page, b.file("out/page.htm")},
                                {.withoutHardLinks = withoutHardLinks, .fileSizeLimit = 1024});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "Veilmark: cannot write " + b.file("out/page.htm") + ": " +
                             std::strerror(EFBIG) + "\n");
        // The output folder must stay empty, with neither a part of the page nor a temporary file
        // left behind, whether temporary files are unnamed or named.
        EXPECT_TRUE(fs::is_empty(b.file("out"))) << withoutHardLinks;
    }
}

// Links and FIFOs planted in the destination lead nowhere: the outside file and folder stay as
// they were, a FIFO is refused with one line instead of holding the run for ever.
TEST(BatchPrograms, NothingPlantedInTheDestinationLeadsOutOfIt) {
    const Bench b;
    writeBytes(b.source() + "/index.htm", kPage);
    writeBytes(b.source() + "/pipe.htm", kPage);
    fs::create_directories(b.source() + "/sub");
    writeBytes(b.source() + "/sub/page.htm", kPage);
    writeBytes(b.file("secret.htm"), "outside\n");
    fs::create_directories(b.file("folder"));
    for (const char* program : {"Foldwrap", "Mailshade"}) {
        const std::string out = b.file(std::string("out-") + program);
        fs::create_directories(out);
        // Plants a link to an outside file, a link to an outside folder and a FIFO, at the names
        // the run will write.
        fs::create_symlink(b.file("secret.htm"), out + "/index.htm");
        fs::create_directory_symlink(b.file("folder"), out + "/sub");
        ASSERT_EQ(mkfifo((out + "/pipe.htm").c_str(), 0600), 0);
        const Outcome r = b.run(program, {b.source()}, {.folders = {out}, .withoutDesktop = true});
        EXPECT_EQ(r.exitCode, 1) << program;
        EXPECT_TRUE(has(r.err, std::string(program) + ": " + out +
                                   "/pipe.htm: a named pipe in the destination, not written\n"))
            << r.err;
        EXPECT_TRUE(has(r.err, std::string(program) + ": " + out +
                                   "/sub: a link in the destination, not followed"))
            << r.err;
        // The planted link at index.htm must be replaced by a real converted file, while
        // secret.htm and the outside folder stay untouched.
        EXPECT_FALSE(fs::is_symlink(out + "/index.htm"));
        EXPECT_FALSE(has(readBytes(out + "/index.htm"), "me@example.jp")) << program;
        EXPECT_EQ(readBytes(b.file("secret.htm")), "outside\n");
        EXPECT_TRUE(fs::is_empty(b.file("folder")));
    }
}

// With no display and no Qt platform named, both programs must still finish, print the completion
// message and convert the page.
TEST(BatchPrograms, RunUnattendedWithoutADesktop) {
    const Bench b;
    writeBytes(b.source() + "/index.htm", kPage);
    for (const char* program : {"Foldwrap", "Mailshade"}) {
        const std::string out = b.file(std::string("out-") + program);
        const Outcome r = b.run(program, {b.source()}, {.folders = {out}, .withoutDesktop = true});
        EXPECT_EQ(r.exitCode, 0) << program << r.err;
        EXPECT_TRUE(has(r.out, kComplete)) << r.out;
        EXPECT_FALSE(has(readBytes(out + "/index.htm"), "me@example.jp")) << program;
    }
}
