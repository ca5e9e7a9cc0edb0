/*
 * Each box records its text in g_lastText and then either returns an answer a test has set or
 * shows a real dialog. A set answer is used only once: Show and Tell clear g_nextAnswer, and
 * InputBox clears g_inputSet. Show and InputBox wait for the user, while Tell's box stays
 * non-modal and deletes itself when closed.
 */
#include "gui/MessageBoxes.h"

#include <QInputDialog>
#include <utility>

namespace MessageBoxes {
namespace {

// NoButton means "no answer set", so a test cannot queue NoButton itself.
QMessageBox::StandardButton g_nextAnswer = QMessageBox::NoButton;
QString g_lastText;
// A separate flag is needed because an empty g_nextInput is itself a valid queued answer that
// stands for Cancel.
bool g_inputSet = false;
std::optional<QString> g_nextInput;

}  // namespace

QMessageBox::StandardButton Show(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                 const QString& text, QMessageBox::StandardButtons buttons) {
    g_lastText = text;
    if (g_nextAnswer != QMessageBox::NoButton) {
        const auto answer = g_nextAnswer;
        g_nextAnswer = QMessageBox::NoButton;
        return answer;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void Tell(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    g_lastText = text;
    // std::exchange clears the answer in every case, and any set answer, whatever button it names,
    // replaces showing the box.
    if (std::exchange(g_nextAnswer, QMessageBox::NoButton) != QMessageBox::NoButton) return;
    auto* box = new QMessageBox(icon, title, text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

std::optional<QString> InputBox(QWidget* parent, const QString& prompt, const QString& title,
                                const QString& defaultText) {
    g_lastText = prompt;
    if (g_inputSet) {
        g_inputSet = false;
        return std::exchange(g_nextInput, std::nullopt);
    }
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, defaultText, &ok);
    return ok ? std::optional<QString>(text) : std::nullopt;
}

void SetNextInput(std::optional<QString> input) {
    g_inputSet = true;
    g_nextInput = std::move(input);
}

void SetNextAnswer(QMessageBox::StandardButton answer) {
    g_nextAnswer = answer;
}
QString LastText() {
    return g_lastText;
}

void ResetForTests() {
    g_nextAnswer = QMessageBox::NoButton;
    g_inputSet = false;
    g_nextInput.reset();
    g_lastText.clear();
}

}  // namespace MessageBoxes
