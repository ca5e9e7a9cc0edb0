#include "gui/cCommonDlg.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

namespace {
std::optional<QString> g_nextFileName;
}

cCommonDlg::cCommonDlg()
    : Filter_(ConvertFilter(u"All Files (*.*)|*.*")), InitDir_(QDir::currentPath()) {}

std::u16string cCommonDlg::ConvertFilter(std::u16string_view filter) {
    std::u16string out(filter);
    for (char16_t& c : out) {
        if (c == u'|') c = u'\0';
    }
    if (out.empty() || out.back() != u'\0') out.push_back(u'\0');
    return out;
}

QStringList cCommonDlg::QtFilters(std::u16string_view converted) {
    QStringList parts;
    size_t start = 0;
    for (size_t nul = converted.find(u'\0'); nul != std::u16string_view::npos;
         nul = converted.find(u'\0', start)) {
        parts << QString::fromStdU16String(std::u16string(converted.substr(start, nul - start)));
        start = nul + 1;
    }
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString shownPatterns = QString(parts[i + 1]).replace(u';', u' ').trimmed();
        QString name = parts[i].trimmed();
        // A name that already shows its patterns does not get them a second time.
        const qsizetype open = name.lastIndexOf(u'(');
        if (name.endsWith(u')') && open >= 0 &&
            name.mid(open + 1, name.size() - open - 2).replace(u';', u' ').simplified() ==
                shownPatterns.simplified()) {
            name = name.left(open).trimmed();
        }
        // "*.*" means every file, as on the system this design comes from: names without a dot
        // too.
        QStringList patterns = shownPatterns.split(u' ', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
        }
        filters << name + QStringLiteral(" (") + patterns.join(u' ') + QStringLiteral(")");
    }
    return filters;
}

void cCommonDlg::SetNextFileName(const QString& path) {
    g_nextFileName = path;
}

void cCommonDlg::ResetForTests() {
    g_nextFileName.reset();
}

void cCommonDlg::ShowOpen() {
    show(false);
}
void cCommonDlg::ShowSave() {
    show(true);
}

void cCommonDlg::show(bool save) {
    QString chosen;
    if (g_nextFileName) {
        chosen = *g_nextFileName;
        g_nextFileName.reset();
    } else {
        QFileDialog dialog(Form, DialogTitle, InitDir_);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog.setNameFilters(QtFilters(Filter_));
        // A save asks before it takes an existing file (No is the default): a name picked from
        // the list by mistake must not cost the file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        if (!Filename.isEmpty()) dialog.selectFile(Filename);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            chosen = dialog.selectedFiles().constFirst();
            // Qt's own dialog reads a typed name holding '"' as a list of quoted names; one
            // file is asked for, so the name is taken as typed.
            const auto* typed = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (typed && typed->text().contains(u'"'))
                chosen = dialog.directory().absoluteFilePath(typed->text());
        }
    }
    if (!chosen.isEmpty()) Filename = chosen;
}
