#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

// One icon in the desktop's notification area. The shell's mouse reports arrive as events:
// the context-menu request is a press of the right button (2), a click one of the left (1).
class cSysTray final : public QObject {
    Q_OBJECT
  public:
    explicit cSysTray(QObject* parent = nullptr);
    ~cSysTray() override;  // the icon never outlives its control

    bool InTray() const { return added_; }
    void setInTray(bool on);
    QIcon TrayIcon() const { return icon_; }
    void setTrayIcon(const QIcon& icon);  // a null icon is ignored
    QString TrayTip() const { return tip_; }
    void setTrayTip(const QString& tip);

    // The agent's own image, drawn here so the program needs no image plug-in.
    static QIcon AgentIcon();

  signals:
    void MouseMove(qint32 Id);
    void MouseDown(qint16 Button, qint32 Id);
    void MouseUp(qint16 Button, qint32 Id);
    void MouseDblClick(qint16 Button, qint32 Id);

  private:
    QSystemTrayIcon* tray_ = nullptr;
    QIcon icon_;
    QString tip_ = QStringLiteral("cSysTray");
    bool added_ = false;
};
