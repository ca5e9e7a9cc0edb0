#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestSupport.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

TEST(Trayboot, StartsTheAgentBesideItAndEnds) {
    const TempDir dir;
    const std::string trayboot = testing_support::installProgram(dir.path(), "Trayboot");
    // A stand-in Veilmark that notes its arguments.
    writeBytes(dir.file("Veilmark"),
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args.tmp\"\n"
               "mv \"$(dirname \"$0\")/args.tmp\" \"$(dirname \"$0\")/args\"\n");
    std::filesystem::permissions(dir.file("Veilmark"), std::filesystem::perms::owner_all);

    const pid_t pid = fork();
    if (pid == 0) {
        execl(trayboot.c_str(), trayboot.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The agent is started detached: its stand-in writes the file and renames it into place.
    ASSERT_TRUE(
        testing_support::waitFor([&] { return std::filesystem::exists(dir.file("args")); }));
    EXPECT_EQ(readBytes(dir.file("args")), "/B\n");

    // Without Veilmark it ends all the same, showing nothing.
    std::filesystem::remove(dir.file("Veilmark"));
    const pid_t again = fork();
    if (again == 0) {
        execl(trayboot.c_str(), trayboot.c_str(), nullptr);
        _exit(127);
    }
    waitpid(again, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
