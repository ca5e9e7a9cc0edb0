/*
 * Declares the explanation dialog; its text can also be read statically, without building a
 * window.
 */
#pragma once

#include <QDialog>
#include <array>

class QPlainTextEdit;
class QPushButton;
class cIniControl;

// "About this software": a fixed Japanese explanation.
class FrmTutrial final : public QDialog {
    Q_OBJECT
  public:
    FrmTutrial(const cIniControl& settings, QWidget* parent = nullptr);

    static const QString& ExplanationText();

  private:
    QPlainTextEdit* Txt;
    std::array<QPushButton*, 1> Cmd;
};
