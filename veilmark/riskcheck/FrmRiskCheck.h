#pragma once

#include <QDialog>
#include <array>

#include "veilmark/riskcheck/RiskWizard.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class RFrame;
class cIniControl;

// The HTML risk checker: ten wizard pages over RiskWizard, which holds the state and rules.
class FrmRiskCheck final : public QDialog, private RiskCheckUi {
    Q_OBJECT
  public:
    explicit FrmRiskCheck(const cIniControl& settings, QWidget* parent = nullptr);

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

    // RiskCheckUi
    void ShowPage(int page) override;
    void Repaint() override;
    void Warn(std::u16string_view text) override;
    bool Ask(std::u16string_view text) override;
    void RequestClose() override;

    const cIniControl& settings_;
    RiskWizard wizard_;

    QStackedWidget* pages_;
    std::array<QWidget*, 10> PicFrame{};
    std::array<QLabel*, 26> Lbl{};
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
};
