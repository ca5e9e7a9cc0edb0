/*
 * Tests for the folder batch helpers and for RunFolderBatch run over real temporary trees. The
 * path tests pin down extension reading, quoting, extension-list parsing and the destination
 * rules. The batch tests answer the folder pickers from a queue, run the installed program over a
 * fixed source tree, and compare the destination with the source file by file. They cover skipped
 * and copied files, symlinks, a folder that cannot be made, start-up messages and the message
 * language.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "HtmlDecode.h"
#include "TestSupport.h"
#include "batch/FolderBatch.h"
#include "batch/cFileName.h"
#include "common/cExecute.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;
using testing_support::u8;
using testing_support::writeBytes;

// The extension is the text after the last dot of the last path part, kept in its own case. A dot
// that starts the name, ends it, or sits in a folder name gives no extension.
TEST(BatchPaths, FileNameOperations) {
    const struct {
        const char16_t* path;
        const char16_t* extension;
    } cases[] = {
        {u"/site/index.htm", u"htm"}, {u"/site/INDEX.HTM", u"HTM"}, {u"/site/.htaccess", u""},
        {u"/site/readme.", u""},      {u"/si.te/readme", u""},      {u"a.b.c", u"c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cFileName::GetExtension(c.path), c.extension) << u8(c.path);
    // Quotes are added when a name holds a blank or a comma, kept when such a name already has
    // them, and removed when a quoted name needs none.
    EXPECT_EQ(cFileName::AddQuotesToFN(u"/My Site/a.htm"), u"\"/My Site/a.htm\"");
    EXPECT_EQ(cFileName::AddQuotesToFN(u"\"/My Site/a.htm\""), u"\"/My Site/a.htm\"");
    EXPECT_EQ(cFileName::AddQuotesToFN(u"\"/plain.htm\""), u"/plain.htm");
    EXPECT_EQ(cFileName::AddQuotesToFN(u"/a,b.htm"), u"\"/a,b.htm\"");
    EXPECT_EQ(cFileName::CutQuotesToFN(u"\"/x\""), u"/x");
    // The root delimiter is kept, so "/" stays a usable folder path.
    EXPECT_EQ(cFileName::CutDelimiter(u"/"), u"/");
    EXPECT_EQ(cFileName::GetSpecialFolder(0).back(), u'/');
}

TEST(BatchPaths, ExtensionList) {
    using L = std::vector<std::u16string>;
    const L standard{u"htm", u"html", u"shtml"};
    // Empty text, or text holding only line breaks, falls back to the standard list of three
    // extensions.
    EXPECT_EQ(ParseExtensionList(u""), standard);
    EXPECT_EQ(ParseExtensionList(u"\r\n\r\n\r\n"), standard);
    EXPECT_EQ(ParseExtensionList(u"htm\r\nphp"), (L{u"htm", u"php"}));
    // Lines and commas both separate entries. Blanks are trimmed, names are lowercased and empty
    // entries are dropped, and quotes keep a comma inside one name.
    EXPECT_EQ(ParseExtensionList(u"HTM, Php ,,\"asp\"\r\n\"x,y\""),
              (L{u"htm", u"php", u"asp", u"x,y"}));
    EXPECT_EQ(ParseExtensionList(u".htm"), (L{u".htm"}));  // never matches an extension
}

TEST(BatchPaths, DestinationRule) {
    EXPECT_FALSE(DestinationAccepted(u"/site", u"/site"));
    EXPECT_FALSE(DestinationAccepted(u"/site", u"/site/out"));
    // The check compares text, so "/site2" is refused because it begins like "/site", while a
    // different case ("/Site/out") passes.
    EXPECT_FALSE(DestinationAccepted(u"/site", u"/site2"));
    EXPECT_TRUE(DestinationAccepted(u"/site", u"/out"));
    EXPECT_TRUE(DestinationAccepted(u"/site", u"/"));
    EXPECT_TRUE(DestinationAccepted(u"/site", u"/Site/out"));
}

TEST(BatchPaths, OverlapByWholeFolderNames) {
    const TempDir dir;
    const std::u16string site = u16(dir.file("site"));
    std::filesystem::create_directories(dir.file("site/a"));
    std::filesystem::create_directory_symlink(dir.file("site/a"), dir.file("alias"));
    // Overlap compares whole folder names after resolving a trailing slash, "..", and symlinks
    // such as "alias", which points into the source.
    EXPECT_TRUE(PathsOverlap(site, site + u"/"));
    EXPECT_TRUE(PathsOverlap(site, site + u"/new/out"));
    EXPECT_TRUE(PathsOverlap(u16(dir.file("alias/out")), site));
    EXPECT_TRUE(PathsOverlap(site + u"/a/..", site));
    EXPECT_TRUE(PathsOverlap(u16(dir.path()), site));  // holding the source
    EXPECT_TRUE(PathsOverlap(u"/", site));
    // "site-out" shares only a name prefix with "site", so it does not overlap as a folder.
    EXPECT_FALSE(PathsOverlap(site, site + u"-out"));
    // The batch programs refuse both, and by their own rule a name that begins like the source.
    EXPECT_FALSE(ResolvedDestinationAccepted(site, u16(dir.path())));
    EXPECT_FALSE(ResolvedDestinationAccepted(site, u16(dir.file("alias/out"))));
    // Accepted only when both rules pass: refused here by the text-prefix rule, though
    // PathsOverlap alone would allow it.
    EXPECT_FALSE(ResolvedDestinationAccepted(site, site + u"-out"));
    EXPECT_TRUE(ResolvedDestinationAccepted(site, u16(dir.file("out"))));
}

TEST(BatchPaths, MakeFolderPathGivesUpOnAFolderItCannotMake) {
    const TempDir dir;
    EXPECT_TRUE(MakeFolderPath(u16(dir.file("a/b/c"))));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
    EXPECT_TRUE(MakeFolderPath(u16(dir.file("a/b/c"))));
    writeBytes(dir.file("file"), "");
    // An existing folder counts as success, but a plain file on the way makes every deeper level
    // fail.
    EXPECT_FALSE(MakeFolderPath(u16(dir.file("file/sub/deeper"))));
}

namespace {

// Answers the pickers from a list and records the messages.
class ScriptedUi final : public BatchUi {
  public:
    // Queue of answers: each SelectFolder call takes the front one, and an empty queue answers as
    // a cancelled picker.
    std::vector<std::u16string> folders;
    std::vector<std::u16string> titles;
    std::vector<std::u16string> messages;

    // Each call's title is recorded whether or not an answer is left, so the tests can count how
    // often a picker opened.
    std::u16string SelectFolder(std::u16string_view title, std::u16string_view, int32_t) override {
        titles.emplace_back(title);
        if (folders.empty()) return {};
        std::u16string f = folders.front();
        folders.erase(folders.begin());
        return f;
    }
    void Message(std::u16string_view text, Icon) override { messages.emplace_back(text); }
};

// Every file under root, by its path below root, with its bytes.
std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        // The root must be given without a trailing slash, since one separator after it is cut
        // from each path.
        const std::string rel = e.path().string().substr(root.size() + 1);
        files[rel] = e.is_directory() ? std::string("<folder>") : readBytes(e.path().string());
    }
    return files;
}

struct Site {
    TempDir programs;
    TempDir source;
    TempDir destination;

    Site() {
        // The program is installed before each run, so the batch finds it in the programs folder.
        testing_support::installProgram(programs.path(), "Veilmark");
        const std::string page =
            "<p>Mail <a href=\"mailto:me@example.jp\">me@example.jp</a></p>\r\n";
        writeBytes(source.file("index.htm"), page);
        writeBytes(source.file("INDEX2.HTM"), page);
        writeBytes(source.file("page.shtml"), page);
        writeBytes(source.file("script.php"), "<?php echo 'a@b.jp'; ?>");
        writeBytes(source.file(".htaccess"), "Deny from all");
        writeBytes(source.file("readme."), "a@b.jp");
        // Blanks, quotes and a comma in the name exercise the quoting of file names handed to the
        // program.
        writeBytes(source.file("name with blanks 'q' \"x\",y.htm"), page);
        writeBytes(source.file("image.bin"), std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
        std::filesystem::create_directories(source.file("sub/deep"));
        writeBytes(source.file("sub/deep/a.html"), page);
        std::filesystem::create_directories(source.file("empty"));
        // A directory symlink back into the tree: the run must not follow it, or the walk could
        // repeat itself.
        std::filesystem::create_directory_symlink(source.file("sub"), source.file("loop"));
        std::filesystem::create_symlink(source.file("index.htm"), source.file("linked.htm"));
        // A file already at the destination, used to show that a file outside the list is not
        // overwritten.
        writeBytes(destination.file("script.php"), "old");
    }
};

}  // namespace

TEST(FolderBatch, MailshadeWalksTheTree) {
    const Site site;
    ScriptedUi ui;
    ui.folders = {u16(site.destination.path())};
    cExecute launcher;
    // The source is given as an argument, so only the destination picker opens.
    RunFolderBatch(kMailshade, u16(site.programs.path()), {u16(site.source.path())}, ui, launcher);

    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], u"作業が完了しました。");
    EXPECT_EQ(ui.titles.size(), 1u);  // the source came from the command line

    const auto result = tree(site.destination.path());
    const auto original = tree(site.source.path());
    const std::vector<std::string> converted{"index.htm",
                                             "INDEX2.HTM",
                                             "page.shtml",
                                             "linked.htm",
                                             "name with blanks 'q' \"x\",y.htm",
                                             "sub/deep/a.html"};
    for (const std::string& name : converted) {
        ASSERT_TRUE(result.count(name)) << name;
        EXPECT_EQ(result.at(name).find("me@example.jp"), std::string::npos) << name;
        EXPECT_EQ(html_decode::shownText(u16(result.at(name))),
                  html_decode::shownText(u16(original.at(name))))
            << name;
    }
    // Names with no listed extension and binary data are copied byte for byte.
    for (const char* name : {".htaccess", "readme.", "image.bin"}) {
        EXPECT_EQ(result.at(name), original.at(name)) << name;
    }
    EXPECT_EQ(result.at("script.php"), "old");  // not overwritten
    EXPECT_EQ(result.at("empty"), "<folder>");
    EXPECT_FALSE(result.count("loop"));
    // Worked count: 6 converted + 3 copies + 1 kept script.php + 3 folders (sub, sub/deep, empty)
    // = 13 entries.
    EXPECT_EQ(result.size(), converted.size() + 3 + 1 + 3);  // + copies, script.php, folders
}

TEST(FolderBatch, AFolderThatCannotBeMadeIsAFailureEvenWhenEmpty) {
    const Site site;
    // A file in place of the empty folder makes its creation fail, although no file goes into it.
    writeBytes(site.destination.file("empty"), "a file where the empty folder goes");
    ScriptedUi ui;
    ui.folders = {u16(site.destination.path())};
    cExecute launcher;
    EXPECT_EQ(RunFolderBatch(kMailshade, u16(site.programs.path()), {u16(site.source.path())}, ui,
                             launcher),
              1);
    // Two messages: the second names the folder that could not be made, and the run returns 1.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_NE(ui.messages[1].find(u16(site.destination.file("empty"))), std::u16string::npos);
}

TEST(FolderBatch, FoldwrapWithItsOwnListAndTheStartUpRules) {
    const Site site;
    // Foldwrap reads its own list file, which adds php and drops html and shtml from the standard
    // list.
    writeBytes(site.programs.file("Foldwrap.dat"), "htm\r\nphp\r\n");
    // Language=1 switches the messages to English, as the two expected texts show.
    writeBytes(site.programs.file("Veilmark.ini"), "[Setting.Main]\r\nLanguage=1\r\n");
    ScriptedUi ui;
    // The source from the picker; the first destination lies inside it and is refused.
    ui.folders = {u16(site.source.path()), u16(site.source.file("out")),
                  u16(site.destination.path())};
    cExecute launcher;
    RunFolderBatch(kFoldwrap, u16(site.programs.path()), {}, ui, launcher);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].substr(0, 23), u"A chosen folder cannot ");
    EXPECT_EQ(ui.messages[1], u"The convert process is complete.");
    // Three picker titles: the source, the refused destination inside it, and the accepted one.
    EXPECT_EQ(ui.titles.size(), 3u);

    const auto result = tree(site.destination.path());
    EXPECT_EQ(result.at("script.php").find("a@b.jp"), std::string::npos);  // encoded by /FE
    EXPECT_EQ(result.at("sub/deep/a.html"),
              readBytes(site.source.file("sub/deep/a.html")));  // copied
    EXPECT_NE(result.at("index.htm"), readBytes(site.source.file("index.htm")));
}

TEST(FolderBatch, EndsQuietlyOrWithTheMissingProgramMessage) {
    const TempDir programs;
    const TempDir source;
    ScriptedUi ui;
    cExecute launcher;
    RunFolderBatch(kMailshade, u16(programs.path()), {u16(source.path())}, ui, launcher);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find(u"Veilmark"), std::u16string::npos);

    testing_support::installProgram(programs.path(), "Veilmark");
    ui.messages.clear();
    // A quoted source that does not exist ends the run without any message.
    RunFolderBatch(kMailshade, u16(programs.path()), {u"\"" + u16(source.file("missing")) + u"\""},
                   ui, launcher);
    // The picker queue is empty here, so the destination picker returns nothing and the run stops
    // without a message.
    RunFolderBatch(kMailshade, u16(programs.path()), {u16(source.path())}, ui,
                   launcher);  // picker cancelled
    EXPECT_TRUE(ui.messages.empty());
    // A language value that is no number reads as Japanese.
    writeBytes(programs.file("Veilmark.ini"), "[Setting.Main]\r\nLanguage=x\r\n");
    RunFolderBatch(kMailshade, u16(programs.path() + "/"), {u16(programs.file("none"))}, ui,
                   launcher);
    std::filesystem::remove(programs.file("Veilmark"));
    // With the program removed, the missing-program message comes before any picker opens. It is
    // in Japanese because the ini still holds a non-numeric language value.
    RunFolderBatch(kMailshade, u16(programs.path()), {}, ui, launcher);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].substr(0, 10), u"Veilmark (");
    EXPECT_NE(ui.messages[0].find(u"が見つかりません"), std::u16string::npos);
}
