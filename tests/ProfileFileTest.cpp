#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/ProfileFile.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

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
