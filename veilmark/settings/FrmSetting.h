#pragma once

#include <QDialog>
#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class RFrame;
class cIniControl;

// The settings that belong to no one window: the agent's start at log-in (the autostart entry's
// existence is the setting), the default output settings, and a button that starts the agent.
class FrmSetting final : public QDialog {
    Q_OBJECT
  public:
    // programFolder: where Veilmark and Trayboot lie, ending with "/" (tests give their own).
    explicit FrmSetting(const cIniControl& settings, QWidget* parent = nullptr,
                        std::u16string programFolder = {});

  private:
    void save();
    void startAgent();

    const cIniControl& settings_;
    std::u16string programFolder_;
    std::array<QCheckBox*, 1> Chk{};
    RFrame* RFrame1 = nullptr;
    std::array<QLabel*, 2> Lbl{};
    QComboBox* CboCode = nullptr;
    QComboBox* Combo = nullptr;
    std::array<QPushButton*, 3> Cmd{};
};
