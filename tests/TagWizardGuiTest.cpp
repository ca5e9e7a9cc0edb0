// The send-mail tag wizard's window: what its controls do with the page flow.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "common/cIniControl.h"
#include "gui/BrowseForFolders.h"
#include "gui/MessageBoxes.h"
#include "veilmark/app/Interactive.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/tagwizard/FrmCreMA.h"

using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::u16;

namespace {

class TagWizardWindowTest : public testing::Test {
  protected:
    void SetUp() override { open(); }

    void open() {
        wizard = std::make_unique<FrmCreMA>(settings);
        wizard->show();
    }

    template <typename W = QWidget>
    W* get(const QString& name) {
        W* w = wizard->findChild<W*>(name);
        EXPECT_TRUE(w) << name.toStdString();
        return w;
    }
    void click(const char* name) { get<QAbstractButton>(QString::fromLatin1(name))->click(); }
    void next() { click("Cmd(1)"); }
    QString text(const char* name) { return get<QLabel>(QString::fromLatin1(name))->text(); }

    // From the welcome page to the final page with a real address, as the user would.
    void buildTag() {
        next();
        next();
        get<QLineEdit>("Txt02")->setText("info@example.jp");
        next();
        next();
        next();  // the address shown: the text page is skipped
        ASSERT_EQ(wizard->CurrentPage(), 6);
        next();
        ASSERT_EQ(wizard->CurrentPage(), 8);
    }

    TempDir dir;
    cIniControl settings{u16(dir.file("Veilmark.ini"))};
    std::unique_ptr<FrmCreMA> wizard;
};

const QString kUnbuilt = QString::fromUtf8("メール送信タグの作成を中断しますか？");
const QString kUncopied = QString::fromUtf8("作成したメール送信タグをコピーしないで終了しますか？");

}  // namespace

TEST_F(TagWizardWindowTest, OpensOnTheWelcomePage) {
    EXPECT_EQ(wizard->windowTitle(), QString::fromUtf8("メール送信タグの作成"));
    EXPECT_TRUE(get("PicFrame(0)")->isVisible());
    for (int page = 1; page < 9; ++page)
        EXPECT_FALSE(get(QStringLiteral("PicFrame(%1)").arg(page))->isVisible()) << page;
    EXPECT_FALSE(get("Cmd(0)")->isEnabled());
    EXPECT_TRUE(get<QPushButton>("Cmd(1)")->isDefault());
    EXPECT_EQ(get<QComboBox>("Combo")->currentIndex(), 2);
    EXPECT_EQ(text("Lbl(21)"),
              QString::fromUtf8("通常の10進数コード、名前付きエンティティ、無変換の3"
                                "種類をランダムに混ぜて変換します。"));
    EXPECT_TRUE(get<QRadioButton>("Opt03(0)")->isChecked());
    EXPECT_EQ(get<QLabel>("Img03")->pixmap().size(), QSize(319, 39));

    // The first type stored shows its description as well.
    testing_support::writeBytes(dir.file("Veilmark.ini"), "[Setting.Main]\r\nEncodeType=0\r\n");
    open();
    EXPECT_EQ(get<QComboBox>("Combo")->currentIndex(), 0);
    EXPECT_EQ(text("Lbl(21)"), QString::fromUtf8("通常の10進数コードに変換して出力します。"));
}

TEST_F(TagWizardWindowTest, FolderPanelFollowsTheOutputChoice) {
    next();
    QWidget* panel = get("Frame(0)");
    EXPECT_FALSE(panel->isVisible());
    click("Opt01(1)");
    EXPECT_TRUE(panel->isVisible());
    get<QLineEdit>("Txt(1)")->setText("tag.htm");
    BrowseForFolders::SetNextFolder(QString::fromStdString(dir.path()));
    click("Cmd01");
    EXPECT_EQ(get<QLineEdit>("Txt(0)")->text(), QString::fromStdString(dir.path()));
    BrowseForFolders::SetNextFolder("");  // a cancelled picker changes nothing
    click("Cmd01");
    EXPECT_EQ(get<QLineEdit>("Txt(0)")->text(), QString::fromStdString(dir.path()));
    click("Opt01(0)");
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(get<QLineEdit>("Txt(1)")->text(), "tag.htm");  // kept, but not used
}

TEST_F(TagWizardWindowTest, WarningsKeepThePageAndTheTextPageFollowsTheStyle) {
    next();
    next();
    MessageBoxes::SetNextAnswer(QMessageBox::Ok);
    next();  // no address
    EXPECT_EQ(wizard->CurrentPage(), 2);
    EXPECT_TRUE(get("PicFrame(2)")->isVisible());
    EXPECT_EQ(MessageBoxes::LastText(),
              QString::fromUtf8("送信先メールアドレスを入力してください。"));
    get<QLineEdit>("Txt02")->setText("a@b.jp");
    next();
    next();
    click("Opt03(2)");
    EXPECT_FALSE(get<QLabel>("Img03")->pixmap().isNull());
    next();
    EXPECT_TRUE(get("PicFrame(5)")->isVisible());
    QTest::keyClicks(get("Txt04"), "x");
    next();
    EXPECT_EQ(wizard->CurrentPage(), 6);
    click("Cmd(0)");
    EXPECT_EQ(wizard->CurrentPage(), 5);
}

TEST_F(TagWizardWindowTest, TheBuildingPageIsPaintedBeforeTheTagIsBuilt) {
    bool seen = false;
    QObject::connect(wizard.get(), &FrmCreMA::buildingShown, [&] {
        seen = get("PicFrame(7)")->isVisible() && !get("Cmd(0)")->isEnabled() &&
               !get("Cmd(1)")->isEnabled() && !get("Cmd(2)")->isEnabled() &&
               get<QPlainTextEdit>("Txt07")->toPlainText().isEmpty();
    });
    buildTag();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(get("PicFrame(8)")->isVisible());
    EXPECT_EQ(get<QPushButton>("Cmd(1)")->text(), QString::fromUtf8("完了(&E)"));
    EXPECT_TRUE(get("Cmd(1)")->isEnabled());
    EXPECT_FALSE(get("Cmd(0)")->isEnabled());
    EXPECT_FALSE(get("Cmd(2)")->isEnabled());
    EXPECT_EQ(get<QPlainTextEdit>("Txt07")->toPlainText().toStdU16String(), wizard->Flow().Tag());
    EXPECT_EQ(
        text("Lbl(17)"),
        QString::fromUtf8("以下のタグをHTMLファイル内の使用したい部分に貼り付けてください。"));
}

TEST_F(TagWizardWindowTest, ClosingWithoutATagAsksAndStoresNothing) {
    next();
    next();
    get<QLineEdit>("Txt02")->setText("a@b.jp");
    next();
    get<QComboBox>("Combo")->setCurrentIndex(4);
    MessageBoxes::SetNextAnswer(QMessageBox::No);
    click("Cmd(2)");
    EXPECT_EQ(MessageBoxes::LastText(), kUnbuilt);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->CurrentPage(), 3);
    MessageBoxes::SetNextAnswer(QMessageBox::Yes);
    QTest::keyClick(wizard.get(), Qt::Key_Escape);  // Esc is Cancel
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_EQ(readBytes(dir.file("Veilmark.ini")).find("EncodeType"), std::string::npos);
}

TEST_F(TagWizardWindowTest, ATerminationSignalClosesWithoutTheQuestion) {
    qApp->setProperty(kTerminating, true);
    wizard->close();
    qApp->setProperty(kTerminating, QVariant());
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_TRUE(MessageBoxes::LastText().isEmpty());
}

TEST_F(TagWizardWindowTest, FinishAsksUnlessTheTagWasCopied) {
    get<QComboBox>("Combo")->setCurrentIndex(1);
    buildTag();
    MessageBoxes::SetNextAnswer(QMessageBox::No);
    next();  // Finish
    EXPECT_EQ(MessageBoxes::LastText(), kUncopied);
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(wizard->CurrentPage(), 8);
    QTest::keyClick(wizard.get(), Qt::Key_Escape);  // Cancel is disabled here
    EXPECT_TRUE(wizard->isVisible());

    click("Cmd07(0)");
    EXPECT_EQ(QApplication::clipboard()->text().toStdU16String(), wizard->Flow().Tag());
    EXPECT_EQ(text("Lbl(18)"), QString::fromUtf8("作成したタグはコピーされました。"));
    MessageBoxes::ResetForTests();
    next();  // no question now
    EXPECT_EQ(MessageBoxes::LastText(), "");
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_NE(readBytes(dir.file("Veilmark.ini")).find("EncodeType=1"), std::string::npos);

    // Shown and not copied, Yes: it closes and stores the type.
    open();
    get<QComboBox>("Combo")->setCurrentIndex(3);
    buildTag();
    MessageBoxes::SetNextAnswer(QMessageBox::Yes);
    wizard->close();  // the close box goes through the same rules
    EXPECT_EQ(MessageBoxes::LastText(), kUncopied);
    EXPECT_FALSE(wizard->isVisible());
    EXPECT_NE(readBytes(dir.file("Veilmark.ini")).find("EncodeType=3"), std::string::npos);
}

TEST_F(TagWizardWindowTest, SavesTheTagFile) {
    const std::string missing = dir.file("no such folder");
    const struct {
        std::string folder;
        bool written;
    } cases[] = {{dir.path(), true}, {dir.path() + "/", true}, {missing, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::filesystem::remove(dir.file("tag.htm"));
        open();
        next();
        click("Opt01(1)");
        get<QLineEdit>("Txt(0)")->setText(QString::fromStdString(c.folder));
        get<QLineEdit>("Txt(1)")->setText("tag.htm");
        next();
        get<QLineEdit>("Txt02")->setText("info@example.jp");
        next();
        next();
        next();
        next();
        ASSERT_EQ(wizard->CurrentPage(), 8);
        const std::string tag = testing_support::u8(wizard->Flow().Tag());
        EXPECT_FALSE(tag.empty());
        if (c.written) {
            EXPECT_EQ(readBytes(dir.file("tag.htm")), tag + "\r\n");
            EXPECT_EQ(text("Lbl(17)"),
                      QString::fromUtf8("作成されたメール送信タグは｢%1｣に保存されました。\r\n"
                                        "以下はそのファイルの内容です。")
                          .arg(QString::fromStdString(dir.file("tag.htm"))));
        } else {
            EXPECT_EQ(text("Lbl(17)"), QString::fromUtf8("作成したタグのセーブに失敗しました。\n") +
                                           QString::fromLocal8Bit(std::strerror(ENOENT)));
            EXPECT_FALSE(std::filesystem::exists(missing));
        }
        // Saved, it closes without asking; a failed save kept nothing, so it asks first.
        MessageBoxes::ResetForTests();
        if (!c.written) MessageBoxes::SetNextAnswer(QMessageBox::Yes);
        next();
        EXPECT_EQ(MessageBoxes::LastText(),
                  c.written
                      ? QString()
                      : QString::fromUtf8("作成したメール送信タグをコピーしないで終了しますか？"));
        EXPECT_FALSE(wizard->isVisible());
    }
}

TEST_F(TagWizardWindowTest, PreviewShowsTheTagInTheBrowser) {
    const TempDir bin;
    // A stand-in for the desktop's opener that notes the page it was given.
    testing_support::writeBytes(bin.file("xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" +
                                                          dir.file("opened") + "\"\n");
    std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
    const testing_support::ScopedEnv path("PATH", bin.path() + ":" + getenv("PATH"));
    buildTag();
    click("Cmd07(1)");
    const auto lineWritten = [&] { return readBytes(dir.file("opened")).ends_with('\n'); };
    ASSERT_TRUE(QTest::qWaitFor(lineWritten, 20000));
    std::string page = readBytes(dir.file("opened"));
    page.pop_back();
    EXPECT_NE(readBytes(page).find("<body>\r\n\r\n" + testing_support::u8(wizard->Flow().Tag()) +
                                   "\r\n\r\n</body>"),
              std::string::npos);
}

TEST(TagWizardFromTheMainWindow, FileMenuOpensItModal) {
    const TempDir dir;
    cIniControl settings(u16(dir.file("Veilmark.ini")));
    FrmMain window(settings);
    window.show();
    QAction* item = window.findChild<QAction*>("CFile(5)");
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    bool modal = false;
    const testing_support::WhenShown<FrmCreMA> cancel([&modal](FrmCreMA* wizard) {
        modal = wizard->isModal() && wizard->parentWidget() != nullptr;
        MessageBoxes::SetNextAnswer(QMessageBox::Yes);
        wizard->findChild<QPushButton*>("Cmd(2)")->click();
    });
    item->trigger();
    EXPECT_TRUE(cancel.done());
    EXPECT_TRUE(modal);
}
