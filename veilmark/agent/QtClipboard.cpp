#include "veilmark/agent/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

AgentClipboard::Content QtClipboard::Read() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data) return {.state = State::Unreadable};
    if (!data->hasText()) return {.state = State::NoText};
    const QString text = data->text();
    // Text announced but not delivered: the owner is busy or gone; the next tick looks again.
    if (text.isEmpty()) return {.state = State::Unreadable};
    return {.state = State::Text, .text = text.toStdU16String()};
}

void QtClipboard::Write(const std::u16string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdU16String(text), QClipboard::Clipboard);
}
