/*
 * Keyboard and focus helpers for dialogs: a Ctrl+Tab filter that types tabs into plain text boxes,
 * one shared filter that lets Enter click a focused side button, a focus-chain walk that picks an
 * area's first input, and a screen-reader notice for a changed label.
 */
#include "gui/Widgets.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>

#include "gui/LinkLabel.h"

namespace Widgets {

bool insertTabOnCtrlTab(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QPlainTextEdit*>(watched);
    // Anything other than a key press on an editable plain text box passes on untouched (false).
    if (!box || box->isReadOnly() || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers must be exactly Control, so Ctrl+Shift+Tab still moves the focus.
    if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier) return false;
    box->insertPlainText(QStringLiteral("\t"));
    return true;
}

namespace {

// Enter and Return on a focused side button press it, as Space does; a side button is no
// default button, so without this the dialog would press its main button instead.
class EnterPressesFocused final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        // The filter is only installed by sideButton, so watched is always a button.
        auto* button = static_cast<QAbstractButton*>(watched);
        if (button->isEnabled()) button->click();
        // Returning true keeps Enter from reaching the dialog.
        return true;
    }
};

}  // namespace

void sideButton(QAbstractButton* button) {
    // One stateless filter serves every side button and, being static, outlives them all.
    static EnterPressesFocused filter;
    if (auto* push = qobject_cast<QPushButton*>(button)) {
        push->setAutoDefault(false);
        push->setDefault(false);
    }
    button->installEventFilter(&filter);
}

QWidget* firstInput(QWidget* area) {
    // Visible to the window, so that it also works while the window is being opened.
    const QWidget* window = area->window();
    for (QWidget* w = area->nextInFocusChain(); w && w != area; w = w->nextInFocusChain()) {
        if (!area->isAncestorOf(w) || !w->isVisibleTo(window) || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus) || qobject_cast<QPushButton*>(w) ||
            qobject_cast<LinkLabel*>(w))
            continue;
        // An unchecked option button hands over to its checked, visible, enabled sibling; with
        // none checked, it is returned itself.
        if (auto* option = qobject_cast<QRadioButton*>(w); option && !option->isChecked()) {
            for (auto* other :
                 option->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
                if (other->isChecked() && other->isVisibleTo(window) && other->isEnabled())
                    return other;
            }
        }
        return w;
    }
    return nullptr;
}

void focusFirstInput(QWidget* area, QWidget* fallback) {
    QWidget* input = firstInput(area);
    if (!input) input = fallback;
    // TabFocusReason makes the focus arrive as if tabbed to.
    if (input) input->setFocus(Qt::TabFocusReason);
}

void announce(QLabel* label) {
    // NameChanged has readers read the label again; on Qt 6.8 and later the announcement also
    // speaks the new text.
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QAccessibleAnnouncementEvent said(label, label->text());
    QAccessible::updateAccessibility(&said);
#endif
}

}  // namespace Widgets
