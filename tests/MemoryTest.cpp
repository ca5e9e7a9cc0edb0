#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/Memory.h"

// Strings made in an arena keep working when it is full: the rest of their room comes from new,
// and goes back there.
TEST(Memory, ArenaGivesItsRoomAndThenRoomFromNew) {
    platform::LargePageArena arena(1024 * 1024);
    std::pmr::string first(&arena), second(&arena), third(&arena);
    first.assign(600 * 1024, 'a');
    second.assign(300 * 1024, 'b');
    third.assign(600 * 1024, 'c');  // past the arena's end
    first.clear();
    first.shrink_to_fit();
    second += std::string(200 * 1024, 'd');  // grows out of its room in the arena
    EXPECT_EQ(std::string_view(second),
              std::string(300 * 1024, 'b') + std::string(200 * 1024, 'd'));
    EXPECT_EQ(std::string_view(third), std::string(600 * 1024, 'c'));
}
