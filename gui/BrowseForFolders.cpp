#include "gui/BrowseForFolders.h"

#include <QFileDialog>
#include <optional>

namespace BrowseForFolders {
namespace {
std::optional<QString> g_nextFolder;
}

QString SelectFolder(QWidget* owner, const QString& title, const QString& startFolder,
                     int32_t /*flags*/) {
    if (g_nextFolder) {
        const QString folder = *g_nextFolder;
        g_nextFolder.reset();
        return folder;
    }
    // Qt's picker offers file-system folders only and always has a box to type a name.
    return QFileDialog::getExistingDirectory(owner, title, startFolder, QFileDialog::ShowDirsOnly);
}

void SetNextFolder(const QString& folder) {
    g_nextFolder = folder;
}

void ResetForTests() {
    g_nextFolder.reset();
}

}  // namespace BrowseForFolders
