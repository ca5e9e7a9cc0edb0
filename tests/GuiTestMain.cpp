#include <gtest/gtest.h>

#include <QApplication>

#include "common/AppContext.h"
#include "gui/BrowseForFolders.h"
#include "gui/MessageBoxes.h"
#include "gui/cCommonDlg.h"
#include "gui/mGetSystemFontName.h"
#include "veilmark/start/VeilmarkTexts.h"

namespace {

// Every test starts with no answer left over from another: an unused answer would otherwise
// answer a box of the next test.
class ResetAnswerHooks final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { reset(); }
    void OnTestEnd(const testing::TestInfo&) override { reset(); }
    static void reset() {
        MessageBoxes::ResetForTests();
        cCommonDlg::ResetForTests();
        BrowseForFolders::ResetForTests();
        mGetSystemFontName::ResetForTests();
    }
};

}  // namespace

int main(int argc, char** argv) {
    StartUp({.texts = VeilmarkTexts()});
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest does before each run) needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ResetAnswerHooks);
    return RUN_ALL_TESTS();
}
