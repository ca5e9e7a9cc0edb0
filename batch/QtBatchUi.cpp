#include "batch/QtBatchUi.h"

#include <QApplication>

#include "common/Text.h"
#include "common/cExecute.h"
#include "gui/BrowseForFolders.h"
#include "gui/MessageBoxes.h"
#include "gui/QtStart.h"

namespace {

QString q(std::u16string_view s) {
    return QString::fromStdU16String(std::u16string(s));
}

}  // namespace

std::u16string QtBatchUi::SelectFolder(std::u16string_view title, std::u16string_view startFolder,
                                       int32_t flags) {
    return BrowseForFolders::SelectFolder(nullptr, q(title), q(startFolder), flags)
        .toStdU16String();
}

void QtBatchUi::Message(std::u16string_view text, Icon icon) {
    const QMessageBox::Icon qtIcon = icon == Icon::Warning       ? QMessageBox::Warning
                                     : icon == Icon::Information ? QMessageBox::Information
                                                                 : QMessageBox::NoIcon;
    MessageBoxes::Show(nullptr, qtIcon, q(title_), q(text));
}

void QtBatchUi::UseLanguage(bool japanese) {
    QtStart::UseQtTranslations(japanese);
}

int RunBatchProgram(const BatchVariant& variant, int argc, char** argv) {
    const auto app = QtStart::MakeApplication(argc, argv, q(variant.title), true);
    if (!app) return 1;
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(text::fromBytes(argv[i]));
    QtBatchUi ui(variant.title);
    cExecute launcher([] { QApplication::processEvents(); });
    RunFolderBatch(variant, ModuleMain::ProgramFolder(), arguments, ui, launcher);
    return 0;
}
