#pragma once

#include <QWidget>
#include <array>

class QAction;
class QMenu;
class FrmAgent;
class cIniControl;
class cSysTray;

// The agent's tray window, never shown: the notification-area icon and its menu, which switch
// the watching and the always-convert mode and end the agent.
class FrmAgentSub final : public QWidget {
    Q_OBJECT
  public:
    FrmAgentSub(FrmAgent& agent, const cIniControl& settings);
    ~FrmAgentSub() override;

    cSysTray* SysTray() const { return SysTray_; }
    QMenu* Popup() const { return MPopup; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void tellHowToEnd();

    FrmAgent& agent_;
    cSysTray* SysTray_ = nullptr;
    QMenu* MPopup = nullptr;
    std::array<QAction*, 7> MPopupSub{};
};
