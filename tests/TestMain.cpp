/*
 * Runs every gtest test with newCaseCheck's listener added to the default ones.
 */
#include <gtest/gtest.h>

#include "CaseCheck.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(testing_support::newCaseCheck());
    return RUN_ALL_TESTS();
}
