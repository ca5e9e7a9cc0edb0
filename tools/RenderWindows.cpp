// Renders every window of Veilmark and Typepick to PNG files, in both languages, without a desktop:
//   render_windows OUTPUT-FOLDER
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <cstdio>
#include <functional>
#include <memory>

#include "common/AppContext.h"
#include "gui/MessageBoxes.h"
#include "gui/QtStart.h"
#include "typepick/DlgMain.h"
#include "typepick/DlgSelect.h"
#include "veilmark/about/FrmTutrial.h"
#include "veilmark/agent/FrmAgent.h"
#include "veilmark/mailtag/FrmMailAddr.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/settings/FrmSetting.h"
#include "veilmark/start/VeilmarkTexts.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: render_windows OUTPUT-FOLDER\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString outPath = QString::fromLocal8Bit(argv[1]);
    // A settings file of its own, so the user's is neither read nor written.
    const QString ini = QDir(outPath).filePath(QStringLiteral("render.ini"));
    AppContext context = StartUp({.texts = VeilmarkTexts(), .settingsPath = ini.toStdU16String()});
    cIniControl& settings = context.settings();
    QApplication app(argc, argv);
    const QDir out(outPath);
    QDir().mkpath(out.path());

    const auto save = [&out](QWidget& window, const QString& name) {
        window.show();
        QApplication::processEvents();
        const QString file = out.filePath(name + QStringLiteral(".png"));
        window.grab().save(file);
        std::printf("%s\n", file.toLocal8Bit().constData());
    };
    for (const bool japanese : {true, false}) {
        context.setJapanese(japanese);
        QtStart::UseQtTranslations(japanese);
        const QString suffix = japanese ? QStringLiteral("-ja") : QStringLiteral("-en");
        {
            FrmMain main(settings);
            save(main, QStringLiteral("FrmMain") + suffix);
        }
        {
            settings.WriteINI(u"Setting.Main", u"EncodeType", u"3");
            FrmMain main(settings);
            main.PlaceMailTag(
                QStringLiteral("<a href=\"mailto:info@example.jp\">info@example.jp</a>"));
            save(main, QStringLiteral("FrmMain-script") + suffix);
            main.close();
        }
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
    FrmMailAddr mailAddr(settings);
    save(mailAddr, QStringLiteral("FrmMailAddr"));
    FrmTutrial tutorial(settings);
    save(tutorial, QStringLiteral("FrmTutrial"));
    DlgMain typepick(ini.toStdU16String());
    save(typepick, QStringLiteral("Typepick-DlgMain"));
    DlgSelect chooser;
    save(chooser, QStringLiteral("Typepick-DlgSelect"));
    QFile::remove(ini);
    QFile::remove(ini + QStringLiteral(".lock"));
    return 0;
}
