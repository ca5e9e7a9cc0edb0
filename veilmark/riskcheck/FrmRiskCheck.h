#pragma once

#include <QDialog>
#include <QPointer>
#include <array>

#include "gui/WorkerThread.h"
#include "veilmark/riskcheck/RiskWizard.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QRadioButton;
class QStackedWidget;
class RFrame;
class cIniControl;

// The HTML risk checker: ten wizard pages over RiskWizard, which holds the state and rules.
class FrmRiskCheck final : public QDialog, private RiskCheckUi {
    Q_OBJECT
  public:
    // The thread of a running scan or repair.
    static constexpr const char* kWorkerName = "risk-work";

    explicit FrmRiskCheck(const cIniControl& settings, QWidget* parent = nullptr);
    // A scan or repair still running is stopped and waited for: it reads the wizard.
    ~FrmRiskCheck() override;

    // The file box, as the start-up fills it with the page named on the command line.
    void SetFileName(const QString& path);
    const RiskWizard& Wizard() const { return wizard_; }

  public slots:
    // Esc: the cancel button's command, only while that button is enabled.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildPages();
    QWidget* page(int index, bool white);
    void fillList();
    void addItem();
    void changeItem();
    void overwriteToggled(bool on);
    void openTarget();
    void cancel();
    // Stops the running work and waits for its thread.
    void workEnded(const std::function<void(bool)>& finished, bool stopped);
    void showProgress();
    // Where the keyboard goes on the page shown: its first input, else Next.
    QWidget* firstInput() const;
    void placeFocus();
    void announce(const QString& text);

    // RiskCheckUi
    void ShowPage(int page) override;
    void Repaint() override;
    void Warn(std::u16string_view text) override;
    bool Ask(std::u16string_view text) override;
    void RequestClose() override;
    void RunWork(Work work, std::function<void(bool stopped)> finished) override;

    const cIniControl& settings_;
    RiskWizard wizard_;

    QStackedWidget* pages_;
    std::array<QWidget*, 10> PicFrame{};
    std::array<QLabel*, 27> Lbl{};   // 26: the status line by the wizard buttons
    std::array<RFrame*, 3> Frame{};  // "RFrame(0)" to "RFrame(2)"
    std::array<QPushButton*, 3> Cmd{};
    QLineEdit* TxtFileName;
    QPushButton* CmdFrame01;
    QListWidget* List;
    std::array<QPushButton*, 2> CmdFrame03{};
    QLineEdit* TxtSavePath;
    QLineEdit* TxtSaveName;
    QPushButton* CmdFrame04;
    QCheckBox* ChkFrame04;
    std::array<QRadioButton*, 3> OptFrame05{};
    QPlainTextEdit* txtSettings;
    QPushButton* CmdFrame08;
    std::array<QProgressBar*, 2> Prg{};  // the scan's and the repair's

    QTimer* progressTimer_;
    bool focusPending_ = false;
    QPointer<QWidget> focusBeforeWork_;
    int pageBeforeWork_ = -1;
    WorkerThread worker_{this, kWorkerName};  // last: stopped before the wizard goes
};
