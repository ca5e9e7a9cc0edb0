#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class cIniControl;

// The detailed send-mail tag: address, link text and an optional style class.
class FrmMailAddr final : public QDialog {
    Q_OBJECT
  public:
    FrmMailAddr(const cIniControl& settings, QWidget* parent = nullptr);

    // The tag built by the last press of Continue; empty after a cancel or a close.
    const QString& MailTag() const { return MailTag_; }

    // "<a href="mailto:address"[ class="style"]>text</a>", as typed, nothing escaped.
    static QString BuildTag(const QString& address, const QString& style, const QString& linkText);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void applyContinueRule();

    std::array<QLabel*, 3> Lbl;
    QLineEdit* txtSendAddr;
    QLineEdit* txtShowText;
    QLineEdit* txtStyle;
    std::array<QCheckBox*, 1> Chk;
    std::array<QPushButton*, 2> Cmd;
    QString MailTag_;
};
