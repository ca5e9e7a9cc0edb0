/*
 * Tests the window-font choice, the link label and frame widgets, and the explanation dialog.
 * DecideFontName is checked as a pure function of its four arguments. GetSystemFontName is read
 * from a settings file in a temporary folder; it keeps its first answer until ResetForTests, and a
 * dialog built afterwards shows that family on its children. LinkLabel's two click signals and its
 * cancel flag are traced through real mouse clicks.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "TestSupport.h"
#include "common/cIniControl.h"
#include "veilmark/mailtag/FrmMailAddr.h"
#include "veilmark/about/FrmTutrial.h"
#include "gui/LinkLabel.h"
#include "gui/RFrame.h"
#include "gui/mGetSystemFontName.h"

using testing_support::TempDir;
using testing_support::u16;
using testing_support::writeBytes;

TEST(WindowFont, DecidesTheName) {
    using mGetSystemFontName::DecideFontName;
    // With the first flag false and an empty second argument, these four cases give the same
    // fallback family, whatever the third and fourth arguments are.
    EXPECT_EQ(DecideFontName(false, "", true, "Segoe UI"), "MS UI Gothic");
    EXPECT_EQ(DecideFontName(false, "", false, "Tahoma"), "MS UI Gothic");
    EXPECT_EQ(DecideFontName(false, "", false, "Terminal"), "MS UI Gothic");
    EXPECT_EQ(DecideFontName(false, "", false, "MS UI Gothic"), "MS UI Gothic");
    // With the first flag true, the fourth argument is returned, even when a name is given in the
    // second.
    EXPECT_EQ(DecideFontName(true, "Meiryo", true, "Segoe UI"), "Segoe UI");
    EXPECT_EQ(DecideFontName(true, "", false, "Tahoma"), "Tahoma");
    // With the first flag false, a non-empty second argument wins over the fourth.
    EXPECT_EQ(DecideFontName(false, "Meiryo", false, "Tahoma"), "Meiryo");
}

TEST(WindowFont, FollowsTheSettingsOfTypepickOncePerRun) {
    TempDir dir;
    writeBytes(dir.file("Veilmark.ini"),
               "[Setting.Main]\r\nForcedUseSystemFont=False\r\nUseFontName=Noto Sans CJK JP\r\n");
    cIniControl settings(u16(dir.file("Veilmark.ini")));
    // Clears the remembered name so that this read comes from the file written above.
    mGetSystemFontName::ResetForTests();
    EXPECT_EQ(mGetSystemFontName::GetSystemFontName(settings), "Noto Sans CJK JP");
    // The name is changed in the file after the first read; the next read still gives the old
    // name, because the answer is kept.
    settings.WriteINI(u"Setting.Main", u"UseFontName", u"Other");
    EXPECT_EQ(mGetSystemFontName::GetSystemFontName(settings),
              "Noto Sans CJK JP");  // kept for the run

    // Built after the name was fixed, so its children carry that family.
    FrmMailAddr dialog(settings);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("txtSendAddr")->font().family(), "Noto Sans CJK JP");
    EXPECT_EQ(dialog.findChild<QLabel*>("Lbl(0)")->font().family(), "Noto Sans CJK JP");

    // Forced (or an unreadable value, which reads as False with no name): the system's font.
    mGetSystemFontName::ResetForTests();
    settings.WriteINI(u"Setting.Main", u"ForcedUseSystemFont", u"True");
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    EXPECT_EQ(mGetSystemFontName::GetSystemFontName(settings), system);
    // Reset again so that later tests in the same process do not inherit the system font.
    mGetSystemFontName::ResetForTests();
}

TEST(LinkLabel, ClickEventsAndLook) {
    LinkLabel label;
    int clicks = 0, linkClicks = 0;
    QObject::connect(&label, &LinkLabel::Click, [&] { ++clicks; });
    QObject::connect(&label, &LinkLabel::LinkClicked, [&](short&) { ++linkClicks; });
    label.resize(100, 20);
    // One click emits LinkClicked and then Click, each counted once.
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(linkClicks, 1);
    EXPECT_EQ(clicks, 1);
    // A second handler sets the cancel flag; Click is then not emitted, so clicks stays at 1.
    QObject::connect(&label, &LinkLabel::LinkClicked, [](short& cancel) { cancel = 1; });
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    QFont plain;
    plain.setUnderline(false);
    // The label keeps its underline even when it is given a font without one.
    label.setLinkFont(plain);
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // The caption given at construction is replaced by setCaption once the frame is shown.
    RFrame frame(QStringLiteral("&Panel"));
    frame.show();
    frame.setCaption(QStringLiteral("Other"));
    EXPECT_EQ(frame.title(), "Other");
}

TEST(Tutorial, ShowsTheExplanation) {
    TempDir dir;
    cIniControl settings(u16(dir.file("Veilmark.ini")));
    FrmTutrial tutorial(settings);
    const QString text = tutorial.findChild<QPlainTextEdit*>("Txt")->toPlainText();
    EXPECT_TRUE(text.contains(QString::fromUtf8("｢ < ｣、｢ > ｣")));
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("このソフトウェアは、")));
    EXPECT_EQ(tutorial.windowTitle(), QString::fromUtf8("このソフトについて"));
}
