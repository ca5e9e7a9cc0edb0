#pragma once

#include <QDialog>
#include <array>

class LinkLabel;
class QLabel;
class QPushButton;
class cIniControl;

// The About box: name and version, the maker, the running system and two links.
class Frmver final : public QDialog {
    Q_OBJECT
  public:
    explicit Frmver(const cIniControl& settings, QWidget* parent = nullptr);

  private:
    QLabel* Image = nullptr;
    std::array<QLabel*, 2> Lbl{};
    QLabel* LblOS = nullptr;
    LinkLabel* LinkLabel1 = nullptr;
    LinkLabel* LinkLabel2 = nullptr;
    QPushButton* Cmd = nullptr;
};
