/*
 * Holds the icon's image and tip in the control and creates the QSystemTrayIcon only while the
 * control is in the tray, so an image or tip set before setInTray(true) is applied when the icon
 * appears. The shell's activations come out as MouseDown and MouseDblClick signals: the context
 * request as button 2, a click or double click as button 1, with an Id of 0.
 */
#include "veilmark/agent/cSysTray.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

cSysTray::cSysTray(QObject* parent) : QObject(parent) {}

cSysTray::~cSysTray() {
    // Removes a shown icon, so the shell's icon goes away with the control.
    setInTray(false);
}

void cSysTray::setInTray(bool on) {
    // A call for the state already held does nothing; it also keeps tray_ non-null exactly while
    // added_ is true, which both setters rely on.
    if (on == added_) return;
    if (on) {
        tray_ = new QSystemTrayIcon(this);
        if (!icon_.isNull()) tray_->setIcon(icon_);
        // Only a non-empty tip is applied, so an empty tip set before showing leaves the new icon
        // with none.
        if (!tip_.isEmpty()) tray_->setToolTip(tip_);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    switch (reason) {
                        case QSystemTrayIcon::Context:
                            emit MouseDown(2, 0);
                            break;
                        case QSystemTrayIcon::Trigger:
                            emit MouseDown(1, 0);
                            break;
                        case QSystemTrayIcon::DoubleClick:
                            emit MouseDblClick(1, 0);
                            break;
                        // Middle clicks and unknown reasons are dropped.
                        default:
                            break;
                    }
                });
        tray_->show();
        added_ = true;
    } else {
        tray_->hide();
        delete tray_;
        tray_ = nullptr;
        added_ = false;
    }
}

void cSysTray::setTrayIcon(const QIcon& icon) {
    if (icon.isNull()) return;
    icon_ = icon;
    if (added_) tray_->setIcon(icon_);
}

void cSysTray::setTrayTip(const QString& tip) {
    tip_ = tip;
    if (added_) tray_->setToolTip(tip_);
}

QIcon cSysTray::AgentIcon() {
    QIcon icon;
    // One pixmap per size for the shell to choose from; at 16 px the corners round by 3.2 px and
    // the "@" is 12 px tall, at 48 px 9.6 px and 36 px.
    for (const int size : {16, 22, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2b, 0x5c, 0x9e));
        painter.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(size * 3 / 4);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("@"));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
