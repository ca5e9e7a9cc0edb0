#pragma once

#include <QDialog>
#include <array>

class QPushButton;
class QRadioButton;

// Chooses which edition's settings to edit when both lie beside Typepick.
class DlgSelect final : public QDialog {
    Q_OBJECT
  public:
    explicit DlgSelect(QWidget* parent = nullptr);

    // 0 none (cancelled), 1 Veilmark, 2 Veilmark Pro.
    int SelectID = 0;

  private:
    std::array<QRadioButton*, 2> Option1{};
    std::array<QPushButton*, 2> Cmd{};
};
