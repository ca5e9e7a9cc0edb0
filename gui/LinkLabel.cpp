#include "gui/LinkLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

LinkLabel::LinkLabel(QWidget* parent) : QLabel(QStringLiteral("Label1"), parent) {
    setCursor(Qt::PointingHandCursor);
    setLinkColor(linkColor_);
    setLinkFont(font());
}

void LinkLabel::setLinkColor(const QColor& color) {
    linkColor_ = color;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void LinkLabel::setLinkFont(QFont font) {
    font.setUnderline(true);
    setFont(font);
}

void LinkLabel::changeEvent(QEvent* event) {
    // A font from the window (the window font rule) arrives without underline.
    if (event->type() == QEvent::FontChange && !font().underline()) setLinkFont(font());
    QLabel::changeEvent(event);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // Through the desktop, which knows the user's browser and mail program.
    if (!links_.isEmpty()) QDesktopServices::openUrl(QUrl(links_));
    short cancel = 0;
    emit LinkClicked(cancel);
    if (cancel == 0) emit Click();
}
