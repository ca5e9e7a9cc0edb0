#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

// The open-file and save-file dialogs, one object per use.
class cCommonDlg final {
  public:
    cCommonDlg();

    QWidget* Form = nullptr;  // owner window
    QString DialogTitle = QStringLiteral("Open File");
    QString Filename;  // in: the name offered; out: the chosen path

    // Set as "description|patterns|description|patterns"; an unset filter offers all files.
    void setFilter(std::u16string_view filter) { Filter_ = ConvertFilter(filter); }
    const std::u16string& Filter() const { return Filter_; }

    // Filename gets the chosen path; a cancel leaves it as it was. ShowSave asks before it takes
    // a file that exists.
    void ShowOpen();
    void ShowSave();

    // The filter as the system dialog takes it: each "|" a NUL, and a NUL at the end unless
    // the text already ends with one.
    static std::u16string ConvertFilter(std::u16string_view filter);
    // The converted filter as Qt's name filters, "description (pattern pattern)".
    static QStringList QtFilters(std::u16string_view converted);

    // Tests: the next dialog is not shown and gives this path ("" for a cancel).
    static void SetNextFileName(const QString& path);
    // Tests: forgets a next path not yet used.
    static void ResetForTests();

  private:
    void show(bool save);

    std::u16string Filter_;
    QString InitDir_;
};
