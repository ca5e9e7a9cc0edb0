/*
 * Implements the batch UI with Qt dialogs, or unattended when VEILMARK_BATCH_FOLDERS is set. The
 * constructor turns that variable into a queue of folder answers, and SelectFolder takes them in
 * order. In that mode Message prints a line to standard output instead of showing a box.
 * RunBatchProgram builds the UI before anything else, so an unattended run never creates a
 * QApplication or an event pump before it passes the arguments to RunFolderBatch.
 */
#include "batch/QtBatchUi.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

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

QtBatchUi::QtBatchUi(std::u16string_view title) : title_(title) {
    const char* folders = std::getenv("VEILMARK_BATCH_FOLDERS");
    if (!folders) return;
    // Even a set but empty variable makes the run unattended, with nothing queued.
    answers_.emplace();
    std::string_view rest(folders);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        // For example, "a\nb" queues "a" then "b". For "a\n", the trailing newline leaves rest
        // empty, so no empty answer is added. For "a\n\nb", an empty answer sits between the two.
        answers_->push_back(text::fromBytes(rest.substr(0, end)));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

std::u16string QtBatchUi::SelectFolder(std::u16string_view title, std::u16string_view startFolder,
                                       int32_t flags) {
    if (answers_) {
        // Once the queue is used up, every later picker returns an empty string.
        if (answers_->empty()) return {};
        std::u16string folder = std::move(answers_->front());
        answers_->pop_front();
        return folder;
    }
    return BrowseForFolders::SelectFolder(nullptr, q(title), q(startFolder), flags)
        .toStdU16String();
}

void QtBatchUi::Message(std::u16string_view text, Icon icon) {
    if (answers_) {
        // OneLine flattens the text so each message fills exactly one output line. The flush lets
        // a reading process see the line at once.
        const std::string line = text::toBytes(title_ + u": " + ModuleMain::OneLine(text)) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
        return;
    }
    // Any icon other than Warning or Information is shown as NoIcon.
    const QMessageBox::Icon qtIcon = icon == Icon::Warning       ? QMessageBox::Warning
                                     : icon == Icon::Information ? QMessageBox::Information
                                                                 : QMessageBox::NoIcon;
    MessageBoxes::Show(nullptr, qtIcon, q(title_), q(text));
}

void QtBatchUi::UseLanguage(bool japanese) {
    // Qt translations are only loaded when Qt dialogs will be shown.
    if (!answers_) QtStart::UseQtTranslations(japanese);
}

int RunBatchProgram(const BatchVariant& variant, int argc, char** argv) {
    QtBatchUi ui(variant.title);
    // Unattended no window opens: no desktop session is needed.
    std::unique_ptr<QApplication> app;
    cExecute::Pump pump;
    // Unattended, app and pump stay empty. Attended, the launcher gets a pump that processes Qt
    // events.
    if (!ui.unattended()) {
        app = QtStart::MakeApplication(argc, argv, q(variant.title), true);
        if (!app) return 1;
        pump = [] { QApplication::processEvents(); };
    }
    std::vector<std::u16string> arguments;
    // Starts at 1 so that argv[0], the program itself, is not passed on.
    for (int i = 1; i < argc; ++i)
        arguments.push_back(text::fromBytes(argv[i]));
    cExecute launcher(pump);
    return RunFolderBatch(variant, ModuleMain::ProgramFolder(), arguments, ui, launcher);
}
