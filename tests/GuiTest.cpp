/*
 * Tests the common dialog wrappers: how cCommonDlg turns pipe-separated filter text into
 * NUL-separated pairs and Qt filter strings, and how cCommonDlg, BrowseForFolders, MessageBoxes
 * and QtBatchUi return a primed answer instead of waiting on a user. Each SetNext call primes an
 * answer for the next dialog call, so it must come right before the call it serves. One case opens
 * the real folder picker and rejects it as soon as it shows.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "batch/QtBatchUi.h"
#include "gui/BrowseForFolders.h"
#include "gui/MessageBoxes.h"
#include "gui/cCommonDlg.h"

using testing_support::u16;

TEST(CommonDialogs, FilterConversion) {
    using namespace std::string_literals;
    // Each "|" becomes a NUL, and one more NUL ends the last pattern.
    EXPECT_EQ(cCommonDlg::ConvertFilter(u"テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*"),
              u"テキストファイル(*.txt)\0*.txt\0すべてのファイル(*.*)\0*.*\0"s);
    // A trailing "|" adds no empty entry, so the result equals that for "a|*.a".
    EXPECT_EQ(cCommonDlg::ConvertFilter(u"a|*.a|"), u"a\0*.a\0"s);
    // With no filter set, Filter() gives the single all-files pair.
    EXPECT_EQ(cCommonDlg().Filter(), u"All Files (*.*)\0*.*\0"s);
    // Patterns shown once; "*.*" takes names without a dot too.
    EXPECT_EQ(cCommonDlg::QtFilters(cCommonDlg::ConvertFilter(
                  u"HTML(*.htm;*.html)|*.htm;*.html|All (*.*)|*.*|Pages (new)|*.htm")),
              (QStringList{"HTML (*.htm *.html)", "All (*)", "Pages (new) (*.htm)"}));
}

TEST(CommonDialogs, AnswersAndCancels) {
    cCommonDlg dialog;
    cCommonDlg::SetNextFileName("/tmp/a.txt");
    dialog.ShowOpen();
    EXPECT_EQ(dialog.Filename, "/tmp/a.txt");
    cCommonDlg::SetNextFileName("");  // cancel keeps the name it had
    dialog.ShowSave();
    EXPECT_EQ(dialog.Filename, "/tmp/a.txt");

    BrowseForFolders::SetNextFolder("/srv/site");
    // The primed folder comes back without a picker being shown.
    EXPECT_EQ(BrowseForFolders::SelectFolder(nullptr, "t", "/", 1), "/srv/site");
    MessageBoxes::SetNextAnswer(QMessageBox::Yes);
    EXPECT_EQ(MessageBoxes::Show(nullptr, QMessageBox::Question, "t", "asked?",
                                 QMessageBox::Yes | QMessageBox::No),
              QMessageBox::Yes);
    EXPECT_EQ(MessageBoxes::LastText(), "asked?");
}

TEST(CommonDialogs, RealPickerOpensAndCloses) {
    // The real folder dialog, closed as soon as it shows, as a user's cancel.
    const testing_support::WhenShown<QDialog> cancel([](QDialog* d) { d->reject(); });
    // A rejected picker yields an empty string, the same result a user's cancel gives.
    EXPECT_EQ(BrowseForFolders::SelectFolder(nullptr, "Pick", QDir::tempPath(), 1), "");
    EXPECT_TRUE(cancel.done());
}

TEST(QtBatchUi, PickersAndMessagesGoThroughTheServices) {
    QtBatchUi ui(u"Mailshade");
    BrowseForFolders::SetNextFolder("/srv/out");
    // QtBatchUi's picker goes through BrowseForFolders, so the primed folder arrives as UTF-16.
    EXPECT_EQ(ui.SelectFolder(u"title", u"/", 53), u"/srv/out");
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    ui.Message(u"作業が完了しました。", BatchUi::Icon::Information);
    // The UTF-16 message reaches MessageBoxes with its Japanese text intact.
    EXPECT_EQ(MessageBoxes::LastText(), QString::fromUtf8("作業が完了しました。"));
}
