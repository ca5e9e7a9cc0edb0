#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "TestSupport.h"
#include "gui/cCommonDlg.h"

using testing_support::TempDir;
using testing_support::writeBytes;

namespace {

// Types name into the file dialog that is about to open and accepts it.
void typeIntoNextDialog(const QString& name, bool& typed) {
    QTimer::singleShot(0, [name, &typed] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->setText(name);
        typed = true;
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

}  // namespace

TEST(SaveDialog, TakesTheNameAsTyped) {
    const TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    const QString other = QString::fromStdString(dir.file("other"));
    QDir().mkpath(other);
    const struct {
        QString typed;
        QString chosen;
    } cases[] = {
        {other + QStringLiteral("/saved file, \"1\".htm"),
         other + QStringLiteral("/saved file, \"1\".htm")},
        {QStringLiteral("a\"b.htm"), folder + QStringLiteral("/a\"b.htm")},
        {QStringLiteral("plain, name.htm"), folder + QStringLiteral("/plain, name.htm")},
    };
    for (const auto& c : cases) {
        const testing_support::ScopedCwd cwd(dir.path());
        cCommonDlg fresh;  // starts in the current folder
        bool typed = false;
        typeIntoNextDialog(c.typed, typed);
        fresh.ShowSave();
        EXPECT_TRUE(typed);
        EXPECT_EQ(fresh.Filename.toStdString(), c.chosen.toStdString());
    }
}

// A save onto a file that exists asks first, and No goes back to the dialog: the file is
// replaced only after Yes. Enter in the question is No.
TEST(SaveDialog, AsksBeforeItTakesAnExistingFile) {
    const TempDir dir;
    writeBytes(dir.file("notes.txt"), "kept");
    const testing_support::ScopedCwd cwd(dir.path());
    const QString notes = QString::fromStdString(dir.file("notes.txt"));
    for (const bool yes : {false, true}) {
        cCommonDlg dialog;
        dialog.Filename = QStringLiteral("before.txt");
        bool asked = false, backInTheDialog = false;
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()));
            auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText("notes.txt");
            // The question comes while the dialog takes the name.
            QTimer::singleShot(0, [&, shown] {
                QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                asked = box->text().contains(QStringLiteral("notes.txt"));
                if (yes) {
                    box->button(QMessageBox::Yes)->click();
                } else {
                    QTest::keyClick(box, Qt::Key_Return);
                    // No: the dialog is still there for another name; it is cancelled here.
                    QTimer::singleShot(0, [&, shown] {
                        QTRY_VERIFY(QApplication::activeModalWidget() == shown);
                        backInTheDialog = true;
                        shown->reject();
                    });
                }
            });
            QMetaObject::invokeMethod(shown, "accept");
        });
        dialog.ShowSave();
        EXPECT_TRUE(asked) << yes;
        EXPECT_EQ(backInTheDialog, !yes);
        EXPECT_EQ(dialog.Filename, yes ? notes : QStringLiteral("before.txt"));
    }
}
