// Renders every window of Veilmark and Typepick to PNG files, in both languages, without a desktop:
//   render_windows OUTPUT-FOLDER
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <cstdio>
#include <functional>
#include <memory>

#include "common/AppContext.h"
#include "common/SettingKeys.h"
#include "gui/MessageBoxes.h"
#include "gui/QtStart.h"
#include "typepick/DlgMain.h"
#include "typepick/DlgSelect.h"
#include "veilmark/about/FrmTutrial.h"
#include "veilmark/about/Frmver.h"
#include "veilmark/agent/FrmAgent.h"
#include "veilmark/mailtag/FrmMailAddr.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/pageencode/FrmFileEncrypt.h"
#include "veilmark/riskcheck/DlgAddRiskCheck.h"
#include "veilmark/riskcheck/FrmRiskCheck.h"
#include "veilmark/settings/FrmSetting.h"
#include "veilmark/start/VeilmarkTexts.h"
#include "veilmark/tagwizard/FrmCreMA.h"
#include "veilmark/taskmenu/FrmMenu.h"

// Builds the program's settings and the Qt application offscreen, then shows each window in turn
// and saves a grab of it.
int main(int argc, char** argv) {
    // Exactly one argument is accepted; anything else prints the usage and ends with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_windows OUTPUT-FOLDER\n");
        return 2;
    }
    // Set before the QApplication exists, so Qt uses its offscreen platform and no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString outPath = QString::fromLocal8Bit(argv[1]);
    // A settings file of its own, so the user's is neither read nor written.
    const QString ini = QDir(outPath).filePath(QStringLiteral("render.ini"));
    AppContext context = StartUp({.texts = VeilmarkTexts(), .settingsPath = ini.toStdU16String()});
    cIniControl& settings = context.settings();
    QApplication app(argc, argv);
    const QDir out(outPath);
    QDir().mkpath(out.path());

    // Shows the window and runs pending events so it is laid out and painted, then saves NAME.png
    // in the output folder and prints the file's path.
    const auto save = [&out](QWidget& window, const QString& name) {
        window.show();
        QApplication::processEvents();
        const QString file = out.filePath(name + QStringLiteral(".png"));
        window.grab().save(file);
        std::printf("%s\n", file.toLocal8Bit().constData());
    };
    // Japanese first, then English: each pass switches the context's language and Qt's own
    // translations, and adds "-ja" or "-en" to the file names.
    for (const bool japanese : {true, false}) {
        context.setJapanese(japanese);
        QtStart::UseQtTranslations(japanese);
        const QString suffix = japanese ? QStringLiteral("-ja") : QStringLiteral("-en");
        {
            FrmMain main(settings);
            save(main, QStringLiteral("FrmMain") + suffix);
        }
        {
            // The encode type stays written, so on the English pass the plain FrmMain shot is
            // taken with it as well.
            setting_keys::Write(settings, setting_keys::kEncodeType, 3);
            FrmMain main(settings);
            main.PlaceMailTag(
                QStringLiteral("<a href=\"mailto:info@example.jp\">info@example.jp</a>"));
            save(main, QStringLiteral("FrmMain-script") + suffix);
            main.close();
        }
        {
            // The menu takes its language from the settings; a task is chosen, nothing opens.
            setting_keys::Write(settings, setting_keys::kLanguage, japanese ? 0 : 1);
            FrmMenu menu(context, TaskOpeners{});
            // Row 3 is selected so that the shot shows a highlighted task.
            menu.findChild<QListWidget*>("List")->setCurrentRow(3);
            save(menu, QStringLiteral("FrmMenu") + suffix);
        }
        FrmFileEncrypt encoder(settings);
        save(encoder, QStringLiteral("FrmFileEncrypt") + suffix);
        Frmver about(settings);
        save(about, QStringLiteral("Frmver") + suffix);
        {
            FrmSetting setting(settings);
            save(setting, QStringLiteral("FrmSetting") + suffix);
        }
        {
            // The agent's prompt as it stands after its slide; the tray's notice is answered.
            MessageBoxes::SetNextAnswer(QMessageBox::Ok);
            FrmAgent agent(settings);
            save(agent, QStringLiteral("FrmAgent") + suffix);
            MessageBoxes::ResetForTests();
        }
    }
    // Taken once, after the loop, so in the language of the last pass, English.
    FrmMailAddr mailAddr(settings);
    save(mailAddr, QStringLiteral("FrmMailAddr"));
    {
        // Every page of the tag wizard, walked as a user would; the building page is drawn while
        // it is shown. The tag is only shown, so nothing is written.
        FrmCreMA wizard(settings);
        // Files are named by page number; page 7 is saved through the buildingShown signal while
        // that page is shown, which is why page 8 is saved directly after the last click.
        const auto page = [&](int n) { save(wizard, QStringLiteral("FrmCreMA-page%1").arg(n)); };
        const auto next = [&wizard] { wizard.findChild<QPushButton*>("Cmd(1)")->click(); };
        QObject::connect(&wizard, &FrmCreMA::buildingShown, [&page] { page(7); });
        page(0);
        next();
        // The second option and its two fields are filled in for the page-1 shot, then the first
        // option is chosen again before going on.
        wizard.findChild<QRadioButton*>("Opt01(1)")->click();
        wizard.findChild<QLineEdit*>("Txt(0)")->setText(QStringLiteral("/home/user/public_html"));
        wizard.findChild<QLineEdit*>("Txt(1)")->setText(QStringLiteral("mail.htm"));
        page(1);
        wizard.findChild<QRadioButton*>("Opt01(0)")->click();
        next();
        wizard.findChild<QLineEdit*>("Txt02")->setText(QStringLiteral("info@example.jp"));
        page(2);
        next();
        page(3);
        next();
        wizard.findChild<QRadioButton*>("Opt03(1)")->click();
        page(4);
        next();
        wizard.findChild<QPlainTextEdit*>("Txt04")->setPlainText(
            QString::fromUtf8("お問い合わせはこちら\nContact us"));
        page(5);
        next();
        page(6);
        next();
        page(8);
    }
    {
        // The risk checker, page by page, through its own flow over a sample page.
        const QString sample = out.filePath(QStringLiteral("risk-sample.htm"));
        const QString plain = out.filePath(QStringLiteral("risk-plain.htm"));
        // The two sample pages are written into the output folder: one with addresses in it, one
        // with none.
        QFile sampleFile(sample);
        if (sampleFile.open(QIODevice::WriteOnly))
            sampleFile.write("<p>info@example.jp, sales@example.jp</p>\n");
        sampleFile.close();
        QFile plainFile(plain);
        if (plainFile.open(QIODevice::WriteOnly)) plainFile.write("<p>-</p>\n");
        plainFile.close();
        FrmRiskCheck risk(settings);
        auto* next = risk.findChild<QPushButton*>(QStringLiteral("Cmd(1)"));
        auto* pages = risk.findChild<QStackedWidget*>(QStringLiteral("Pages"));
        const auto page = [&](int n) { save(risk, QStringLiteral("FrmRiskCheck-%1").arg(n)); };
        page(0);
        next->click();
        risk.SetFileName(sample);
        page(1);
        next->click();
        // The click after the file was chosen leads to the page saved as 3; the stack is then put
        // on index 2 for that shot, and the next click goes on from there.
        page(3);
        pages->setCurrentIndex(2);
        page(2);
        next->click();
        risk.findChild<QLineEdit*>(QStringLiteral("TxtSavePath"))->setText(out.path());
        risk.findChild<QLineEdit*>(QStringLiteral("TxtSaveName"))
            ->setText(QStringLiteral("risk-repaired.htm"));
        page(4);
        next->click();
        page(5);
        next->click();
        page(6);
        // Index 7 is forced in the same way for its shot before the last click.
        pages->setCurrentIndex(7);
        page(7);
        next->click();
        page(8);
        // A second checker, run over the page without addresses, gives the shot saved as 9.
        FrmRiskCheck nothing(settings);
        nothing.findChild<QPushButton*>(QStringLiteral("Cmd(1)"))->click();
        nothing.SetFileName(plain);
        nothing.findChild<QPushButton*>(QStringLiteral("Cmd(1)"))->click();
        save(nothing, QStringLiteral("FrmRiskCheck-9"));
        DlgAddRiskCheck add(settings);
        add.setAddDataStr(QStringLiteral("info@example.jp"));
        save(add, QStringLiteral("DlgAddRiskCheck"));
        // The samples and the repaired file are removed, so only the PNG files stay from this
        // part.
        for (const QString& file :
             {sample, plain, out.filePath(QStringLiteral("risk-repaired.htm"))})
            QFile::remove(file);
    }
    FrmTutrial tutorial(settings);
    save(tutorial, QStringLiteral("FrmTutrial"));
    // The font tool's window reads the same temporary settings file.
    DlgMain typepick(ini.toStdU16String());
    save(typepick, QStringLiteral("Typepick-DlgMain"));
    DlgSelect chooser;
    save(chooser, QStringLiteral("Typepick-DlgSelect"));
    // The settings file and its lock file are removed at the end.
    QFile::remove(ini);
    QFile::remove(ini + QStringLiteral(".lock"));
    return 0;
}
