#pragma once

#include <QDialog>
#include <array>

#include "veilmark/pageencode/PageEncodeForm.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class cIniControl;

// Whole-page encoding of one HTML file: the file, where the encoded page goes (or over the
// file itself), and Start. The rules live in PageEncodeForm; this window shows them.
class FrmFileEncrypt final : public QDialog {
    Q_OBJECT
  public:
    explicit FrmFileEncrypt(const cIniControl& settings, QWidget* parent = nullptr);

    PageEncodeForm Form() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void showRules();
    void chooseSource();
    void chooseDestination();
    void start();

    std::array<QLabel*, 2> Lbl{};
    QLineEdit* txtOrgFile = nullptr;
    QLineEdit* txtNewFile = nullptr;
    std::array<QCheckBox*, 1> Chk{};
    std::array<QPushButton*, 4> Cmd{};
};
