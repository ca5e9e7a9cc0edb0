#pragma once

#include <gtest/gtest.h>

namespace testing_support {

// All cases of a test program run in one process: after each, this listener checks that the case
// left the process as it found it (current folder, environment, files under HOME, signal
// handlers and mask), so that no case depends on the ones before it. What changed fails the
// case; the folder and the environment are then put back, so that the next cases still run
// as alone.
testing::TestEventListener* newCaseCheck();

}  // namespace testing_support
