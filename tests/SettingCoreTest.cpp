/*
 * Checks the settings core against real files in a temporary folder. SettingOptions loads and
 * saves two list indexes through cIniControl, cShellLink builds and writes an autostart desktop
 * entry, and platform::InstanceLock grants one holder of a named lock. Each test points its
 * subject at its own TempDir, either through the settings file path or through a ScopedEnv
 * variable. Files are compared byte for byte, so the CRLF endings and the key order in the
 * expected text are part of what is checked.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TestSupport.h"
#include "common/cIniControl.h"
#include "platform/InstanceLock.h"
#include "veilmark/settings/SettingOptions.h"
#include "veilmark/settings/cShellLink.h"

using testing_support::readBytes;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeBytes;

TEST(SettingOptions, LoadsListIndexesWithDefaultsAndWritesDigits) {
    struct Case {
        const char* ini;
        int encodeType;
        int useHexCode;
    };
    // Each key falls back on its own. EncodeType 7 or x reads as 2, and UseHexCode -1 or True
    // reads as 0. In the third case EncodeType 5 stays while only UseHexCode falls back.
    const Case cases[] = {
        {"", 2, 0},
        {"[Setting.Main]\r\nEncodeType=4\r\nUseHexCode=3\r\n", 4, 3},
        // 5 and 6 (the script-free form) are kept, as /E uses them, though the list lacks them.
        {"[Setting.Main]\r\nEncodeType=5\r\nUseHexCode=-1\r\n", 5, 0},
        {"[Setting.Main]\r\nEncodeType=7\r\nUseHexCode=4\r\n", 2, 0},
        {"[Setting.Main]\r\nEncodeType=x\r\nUseHexCode=True\r\n", 2, 0},
    };
    const TempDir dir;
    // One cIniControl serves every case while the file is rewritten between them, so Load must
    // reread the file on each call.
    const cIniControl settings(testing_support::u16(dir.file("Veilmark.ini")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        writeBytes(dir.file("Veilmark.ini"), c.ini);
        const SettingOptions options = SettingOptions::Load(settings);
        EXPECT_EQ(options.encodeType, c.encodeType);
        EXPECT_EQ(options.useHexCode, c.useHexCode);
    }
    // The file is emptied first, so the expected bytes hold only what Save writes: one section
    // with EncodeType before UseHexCode.
    writeBytes(dir.file("Veilmark.ini"), "");
    ASSERT_TRUE((SettingOptions{.encodeType = 1, .useHexCode = 3}).Save(settings));
    EXPECT_EQ(readBytes(dir.file("Veilmark.ini")),
              "[Setting.Main]\r\nEncodeType=1\r\nUseHexCode=3\r\n");
}

// Exec quoting by the desktop-entry rules; the design's blank-or-comma rule is part of it.
TEST(cShellLink, QuotesExecArgumentsByTheDesktopEntryRules) {
    // A plain path stays bare, and a blank or comma forces quotes. Inside quotes, $, " and ` each
    // get a backslash and a backslash is doubled. A percent sign is doubled even when unquoted.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/lib/veilmark/Trayboot", "/usr/lib/veilmark/Trayboot"},
        {"/opt/my apps/Trayboot", "\"/opt/my apps/Trayboot\""},
        {"/opt/a,b/Trayboot", "\"/opt/a,b/Trayboot\""},
        {"/opt/$HOME/x\"y`z/Trayboot", "\"/opt/\\$HOME/x\\\"y\\`z/Trayboot\""},
        {"/opt/back\\slash/Trayboot", "\"/opt/back\\\\slash/Trayboot\""},
        {"/opt/100%/Trayboot", "/opt/100%%/Trayboot"},
    };
    for (const auto& [path, quoted] : cases)
        EXPECT_EQ(cShellLink::QuoteExecArgument(path), quoted) << path;
}

TEST(cShellLink, EntryTextEscapesTheExecValueAndRefusesUnfitPaths) {
    // Exec carries the quoted path, while Icon carries the path as given, blank included.
    EXPECT_EQ(cShellLink::StartupEntryText("/opt/my apps/Trayboot", "/opt/my apps/veilmark.svg"),
              "[Desktop Entry]\nType=Application\nName=Veilmark Background Process\n"
              "Comment=Veilmark\nExec=\"/opt/my apps/Trayboot\"\n"
              "Icon=/opt/my apps/veilmark.svg\nTerminal=false\n");
    // A backslash in a quoted argument stands as four in the file.
    const std::string text = cShellLink::StartupEntryText("/opt/a\\b/Trayboot", "");
    // Quoting doubles the backslash, and the entry's own escaping doubles each again; the C++
    // literal shows the resulting four as eight.
    EXPECT_NE(text.find("Exec=\"/opt/a\\\\\\\\b/Trayboot\"\n"), std::string::npos) << text;
    // An empty icon path leaves out the Icon line entirely.
    EXPECT_EQ(text.find("Icon="), std::string::npos);
    // A newline, or the byte 0xff, anywhere in the path makes the whole text empty rather than a
    // partial entry.
    EXPECT_EQ(cShellLink::StartupEntryText("/opt/new\nline/Trayboot", ""), "");
    EXPECT_EQ(cShellLink::StartupEntryText("/opt/\xff/Trayboot", ""), "");
}

TEST(cShellLink, WritesTheEntryInTheAutostartFolderMakingIt) {
    const TempDir dir;
    const ScopedEnv config("XDG_CONFIG_HOME", dir.file("config"));
    const std::string entry = cShellLink::StartupEntryPath();
    // The entry sits in an autostart folder under XDG_CONFIG_HOME that does not exist yet, so
    // CreateShellLink must make it.
    EXPECT_EQ(entry, dir.file("config/autostart/Veilmark Background Process.desktop"));
    ASSERT_TRUE(cShellLink::CreateShellLink(entry, "/opt/my apps/Trayboot", ""));
    EXPECT_NE(readBytes(entry).find("Exec=\"/opt/my apps/Trayboot\"\n"), std::string::npos);
    // Written again over the old one.
    ASSERT_TRUE(cShellLink::CreateShellLink(entry, "/opt/Trayboot", ""));
    // With no blank or comma in the path, the Exec value is written unquoted.
    EXPECT_NE(readBytes(entry).find("Exec=/opt/Trayboot\n"), std::string::npos);
    // A path that cannot stand in an entry leaves the old entry as it was.
    EXPECT_FALSE(cShellLink::CreateShellLink(entry, "/opt/\x01/Trayboot", ""));
    EXPECT_NE(readBytes(entry).find("Exec=/opt/Trayboot\n"), std::string::npos);
}

TEST(InstanceLock, OneHolderAtATimeAndFreeAgainWhenItEnds) {
    const TempDir dir;
    const ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    {
        // Both locks live in this block, so both end together at its close.
        const platform::InstanceLock first("Veilmark.FrmAgent");
        ASSERT_TRUE(first.held());
        EXPECT_EQ(first.path(), dir.file("Veilmark.FrmAgent.lock"));
        // A second lock of the same name is refused even within one process, and it reports busy
        // rather than simply failing.
        const platform::InstanceLock second("Veilmark.FrmAgent");
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.busy());
    }
    // The file stays behind; it blocks nobody.
    const platform::InstanceLock again("Veilmark.FrmAgent");
    EXPECT_TRUE(again.held());
}

// The agent's lock file is the user's own: a link planted at its name is replaced, never
// followed, and the file is made 0600.
TEST(InstanceLock, ALinkAtItsNameIsNotFollowed) {
    const TempDir dir;
    const ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    const std::string name = dir.file("Veilmark.FrmAgent.lock");
    // The link points at a file that does not exist yet.
    ASSERT_EQ(symlink(dir.file("target").c_str(), name.c_str()), 0);
    const platform::InstanceLock lock("Veilmark.FrmAgent");
    EXPECT_TRUE(lock.held());
    // Following the link would have created target, so its absence shows the link was replaced.
    EXPECT_FALSE(std::filesystem::exists(dir.file("target")));
    struct stat st {};
    // lstat examines the name itself rather than a link's target: it must be a regular file with
    // mode exactly 0600.
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
