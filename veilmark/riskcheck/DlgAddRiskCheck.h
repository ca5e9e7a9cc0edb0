#pragma once

#include <QDialog>
#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class cIniControl;

// Asks for the text of an item that the risk checker's list gets or changes to.
class DlgAddRiskCheck final : public QDialog {
    Q_OBJECT
  public:
    explicit DlgAddRiskCheck(const cIniControl& settings, QWidget* parent = nullptr);

    // The typed text; empty after Cancel.
    QString AddDataStr() const;
    void setAddDataStr(const QString& text);
    // Set by the change command; the dialog looks the same either way.
    void setDataCorrectMode(bool on) { DataCorrectMode_ = on; }
    bool DataCorrectMode() const { return DataCorrectMode_; }

  public slots:
    // Cancel, Esc and the close box: the caller reads an empty text.
    void reject() override;

  private:
    std::array<QLabel*, 1> Lbl;
    QLineEdit* txtAddData;
    std::array<QPushButton*, 2> Cmd;
    bool DataCorrectMode_ = false;
};
