#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "TestSupport.h"
#include "gui/cCommonDlg.h"

using testing_support::TempDir;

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
