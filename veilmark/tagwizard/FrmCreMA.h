#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "veilmark/tagwizard/TagWizardFlow.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class RFrame;
class cIniControl;

// The send-mail tag wizard: nine pages that lead to a coded send-mail link, shown, copied,
// previewed or saved as a file. The page flow lives in TagWizardFlow; this window shows it.
class FrmCreMA final : public QDialog {
    Q_OBJECT
  public:
    explicit FrmCreMA(cIniControl& settings, QWidget* parent = nullptr);
    ~FrmCreMA() override;

    int CurrentPage() const { return flow_.CurrentPage(); }
    const TagWizardFlow& Flow() const { return flow_; }

  signals:
    // The building page is painted and the tag is about to be built.
    void buildingShown();

  public slots:
    // Esc: Cancel, while Cancel is enabled.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Prompts;

    QWidget* buildPage(int page, const QString& heading, QLabel* explanation);
    void buildPages();
    void back();
    void next();
    void takeChoices();
    void showState();
    void showStylePicture();
    void copyTag();

    TagWizardFlow flow_;
    std::unique_ptr<Prompts> prompts_;

    QStackedWidget* pages_ = nullptr;
    std::array<QWidget*, TagWizardFlow::kPages> PicFrame{};
    std::array<QPushButton*, 3> Cmd{};
    std::array<QRadioButton*, 2> Opt01{};
    std::array<RFrame*, 2> Frame{};
    std::array<QLineEdit*, 2> Txt{};
    QPushButton* Cmd01 = nullptr;
    QLineEdit* Txt02 = nullptr;
    QComboBox* Combo = nullptr;
    std::array<QRadioButton*, 3> Opt03{};
    QLabel* Img03 = nullptr;
    QPlainTextEdit* Txt04 = nullptr;
    QPlainTextEdit* Txt07 = nullptr;
    std::array<QPushButton*, 2> Cmd07{};
    QLabel* Lbl17 = nullptr;  // the result message
    QLabel* Lbl18 = nullptr;  // the copy status
    QLabel* Lbl21 = nullptr;  // the output type's description
};
