#pragma once

#include <QString>
#include <cstdint>

class QWidget;

// The folder picker.
namespace BrowseForFolders {

// The chosen folder, or "" when the user cancels. The picker opens on startFolder.
QString SelectFolder(QWidget* owner, const QString& title, const QString& startFolder,
                     int32_t flags);

// Tests: the next picker is not shown and gives this folder ("" for a cancel).
void SetNextFolder(const QString& folder);
// Tests: forgets a next folder not yet used.
void ResetForTests();

}  // namespace BrowseForFolders
