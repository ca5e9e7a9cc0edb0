#include "gui/LinkLabel.h"

#include <QAccessibleWidget>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QUrl>

namespace {

// A link for screen readers: its role, its text as its name, its target as its description,
// and a press action that follows it.
class LinkAccessible final : public QAccessibleWidget {
  public:
    explicit LinkAccessible(LinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const LinkLabel*>(widget());
        if (t == QAccessible::Name && label->accessibleName().isEmpty()) return label->text();
        if (t == QAccessible::Description && label->accessibleDescription().isEmpty())
            return label->Links();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            static_cast<LinkLabel*>(widget())->Follow();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* linkAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("LinkLabel") && object && object->isWidgetType())
        return new LinkAccessible(static_cast<LinkLabel*>(object));
    return nullptr;
}

}  // namespace

LinkLabel::LinkLabel(QWidget* parent) : QLabel(QStringLiteral("Label1"), parent) {
    [[maybe_unused]] static const bool accessible =
        (QAccessible::installFactory(linkAccessible), true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);  // Tab reaches a link, as in a browser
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

void LinkLabel::Follow() {
    // Through the desktop, which knows the user's browser and mail program.
    if (!links_.isEmpty()) QDesktopServices::openUrl(QUrl(links_));
    short cancel = 0;
    emit LinkClicked(cancel);
    if (cancel == 0) emit Click();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    Follow();
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        Follow();
        return;
    }
    QLabel::keyPressEvent(event);
}

void LinkLabel::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    // The focus shows as the style's dotted frame around the text.
    QPainter painter(this);
    QStyleOptionFocusRect frame;
    frame.initFrom(this);
    frame.rect = contentsRect();
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
}
