#include "veilmark/mainwindow/MainCommands.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include "common/ModuleMain.h"
#include "common/cExecute.h"
#include "platform/CodePage.h"

namespace {

// Removes the preview files of one window when it goes, or when the program ends.
class PreviewFiles final : public QObject {
  public:
    explicit PreviewFiles(QObject* owner) : QObject(owner) {
        setObjectName(QStringLiteral("PreviewFiles"));
        connect(qApp, &QCoreApplication::aboutToQuit, this, &PreviewFiles::removeAll);
    }
    ~PreviewFiles() override { removeAll(); }

    void add(const QString& path) { paths_ << path; }

  private:
    void removeAll() {
        for (const QString& path : std::as_const(paths_))
            QFile::remove(path);
        paths_.clear();
    }

    QStringList paths_;
};

PreviewFiles* previewFilesOf(QObject* owner) {
    auto* files =
        owner->findChild<PreviewFiles*>(QStringLiteral("PreviewFiles"), Qt::FindDirectChildrenOnly);
    return files ? files : new PreviewFiles(owner);
}

// The code page's name as browsers know it.
QString charsetName() {
    const std::string& name = platform::codepage::current();
    return name == "CP932" ? QStringLiteral("Shift_JIS") : QString::fromStdString(name);
}

}  // namespace

namespace MainCommands {

void ShowPreviewPage(const QString& text, QWidget* owner) {
    const std::u16string tempName = ModuleMain::MakeTempFileName();
    if (tempName.empty()) return;
    const std::u16string page = tempName + u".htm";
    PreviewFiles* files = previewFilesOf(owner ? static_cast<QObject*>(owner) : qApp);
    files->add(QString::fromStdU16String(tempName));
    files->add(QString::fromStdU16String(page));

    const QString html =
        QStringLiteral(
            "<html>\r\n<head>\r\n"
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
        charsetName() +
        QStringLiteral("\">\r\n<title>Veilmark Preview Page</title>\r\n</head>\r\n<body>\r\n\r\n") +
        text + QStringLiteral("\r\n\r\n</body>\r\n</html>");
    if (!ModuleMain::WriteTextFile(page, html.toStdU16String())) return;
    // Not waited for: the page lives as long as its window, whatever the browser does. Quoted,
    // so a temporary folder holding a blank cannot split it.
    cExecute().ShellX(u"\"" + page + u"\"", 1, 0, false, u"");
}

QString HelpFilePath() {
    return QString::fromStdU16String(ModuleMain::ProgramFolder()) + QStringLiteral("Veilmark.html");
}

bool HelpFileExists() {
    std::u16string folder;
    return ModuleMain::SearchFile(HelpFilePath().toStdU16String(), folder);
}

void OpenHelpFile(QWidget* /*owner*/) {
    cExecute().ShellX(ModuleMain::QuoteIfNeeded(HelpFilePath().toStdU16String()), 1, 0, false, u"");
}

}  // namespace MainCommands
