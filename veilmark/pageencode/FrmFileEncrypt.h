#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "gui/WorkerThread.h"
#include "veilmark/pageencode/PageEncodeForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class cIniControl;

// Whole-page encoding of one HTML file: the file, where the encoded page goes (or over the
// file itself), and Start. The rules live in PageEncodeForm; this window shows them.
class FrmFileEncrypt final : public QDialog {
    Q_OBJECT
  public:
    explicit FrmFileEncrypt(const cIniControl& settings, QWidget* parent = nullptr);

    PageEncodeForm Form() const;

    // A run is under way: the page is coded off the window's thread.
    bool Running() const { return worker_.running(); }

  public slots:
    // Esc, and the close button while a run is under way: that run stops.
    void reject() override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void showRules();
    void chooseSource();
    void chooseDestination();
    void start();
    void setRunning(bool running);
    void showProgress();
    // Stops a run under way and waits for it: at most one stretch of the page.
    void stopRun();

    std::array<QLabel*, 2> Lbl{};
    QLineEdit* txtOrgFile = nullptr;
    QLineEdit* txtNewFile = nullptr;
    std::array<QCheckBox*, 1> Chk{};
    std::array<QPushButton*, 4> Cmd{};
    QProgressBar* Progress = nullptr;
    QTimer* progressTimer_ = nullptr;
    std::unique_ptr<JobProgress> progress_;
    WorkerThread worker_{this, "page-encode"};  // last: stopped before the rest goes
};
