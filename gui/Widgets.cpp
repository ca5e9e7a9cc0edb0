#include "gui/Widgets.h"

#include <QKeyEvent>

namespace Widgets {

bool insertTabOnCtrlTab(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QPlainTextEdit*>(watched);
    if (!box || box->isReadOnly() || event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Tab || key->modifiers() != Qt::ControlModifier) return false;
    box->insertPlainText(QStringLiteral("\t"));
    return true;
}

}  // namespace Widgets
