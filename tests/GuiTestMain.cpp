#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLocale>
#include <QStandardPaths>
#include <QWidget>

#include "CaseCheck.h"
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
        // Qt's file dialogs keep their last folder and history here.
        QFile::remove(configFolder() + QStringLiteral("/QtProject.conf"));
    }

  public:
    static QString configFolder() {
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
};

// The application as the next case finds it: no window left open, no property, font, locale or
// cursor of this case's.
class QtStateCheck final : public testing::EmptyTestEventListener {
    struct State {
        QFont font;
        QLocale locale;
        QList<QByteArray> properties;
        bool quitOnLastWindowClosed;
        QString name;
    };
    static State now() {
        return {QApplication::font(), QLocale(), qApp->dynamicPropertyNames(),
                QApplication::quitOnLastWindowClosed(), QApplication::applicationName()};
    }
    void OnTestStart(const testing::TestInfo&) override { before_ = now(); }
    void OnTestEnd(const testing::TestInfo&) override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) continue;
            ADD_FAILURE() << "the case left the window " << w->metaObject()->className() << " \""
                          << w->windowTitle().toStdString() << "\" open";
            w->close();
        }
        const State after = now();
        if (after.font != before_.font)
            ADD_FAILURE() << "the case left the application font "
                          << after.font.toString().toStdString();
        if (after.locale != before_.locale)
            ADD_FAILURE() << "the case left the locale " << after.locale.name().toStdString();
        if (after.properties != before_.properties)
            ADD_FAILURE() << "the case left properties on the application";
        if (after.quitOnLastWindowClosed != before_.quitOnLastWindowClosed)
            ADD_FAILURE() << "the case changed quitOnLastWindowClosed";
        if (after.name != before_.name)
            ADD_FAILURE() << "the case renamed the application " << after.name.toStdString();
        if (QApplication::overrideCursor()) ADD_FAILURE() << "the case left a cursor override";
    }
    State before_;
};

}  // namespace

int main(int argc, char** argv) {
    StartUp({.texts = VeilmarkTexts()});
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    // The folder Qt's dialogs write into is there before the first case, as on a desktop.
    QDir().mkpath(ResetAnswerHooks::configFolder());
    // Ends run in reverse: the windows close, then the hooks and Qt's dialog state reset, then
    // the case is checked.
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    listeners.Append(testing_support::newCaseCheck());
    listeners.Append(new ResetAnswerHooks);
    listeners.Append(new QtStateCheck);
    return RUN_ALL_TESTS();
}
