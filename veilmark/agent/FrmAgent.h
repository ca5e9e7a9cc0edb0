#pragma once

#include <QPointer>
#include <QWidget>
#include <array>

#include "gui/WorkerThread.h"
#include "veilmark/agent/ClipboardAgent.h"
#include "veilmark/agent/FrmAgentSub.h"
#include "veilmark/agent/QtClipboard.h"

class QLabel;
class QPushButton;
class QTimer;
class cIniControl;

// The clipboard agent's window: the prompt that slides up from below the work area's
// bottom-right corner, hidden while there is nothing to ask. It watches the clipboard once a
// second and loads the tray window, whose menu switches the watching and the mode.
class FrmAgent final : public QWidget, private AgentPrompt {
    Q_OBJECT
  public:
    explicit FrmAgent(cIniControl& settings, QWidget* parent = nullptr);
    ~FrmAgent() override;

    bool AutoConvert() const { return agent_.AutoConvert(); }
    void setAutoConvert(bool on) { agent_.SetAutoConvert(on); }
    // Watching: the enabled state of the timer.
    bool TimerEnabled() const;
    void setTimerEnabled(bool on);

    const ClipboardAgent& Agent() const { return agent_; }
    FrmAgentSub* TrayWindow() const { return sub_; }

    // The window's place when hidden: right edge on the work area's right edge, top edge on
    // its bottom edge.
    static QPoint HiddenPlace(const QRect& workArea, const QSize& size);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void ShowPrompt() override;
    void HidePrompt() override;
    static QRect workArea();

    cIniControl& settings_;
    QtClipboard clipboard_;
    ClipboardAgent agent_;
    QWidget* Pic = nullptr;
    QLabel* Lbl = nullptr;
    std::array<QPushButton*, 2> Cmd{};
    QTimer* Timer = nullptr;
    QPointer<FrmAgentSub> sub_;
    bool closing_ = false;
    WorkerThread worker_{this, "agent-convert"};  // last: a conversion ends before the rest
};
