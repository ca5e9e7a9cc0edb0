#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class cIniControl;

// Typepick's window: whether Veilmark's windows always use the system font, else which font.
class DlgMain final : public QDialog {
    Q_OBJECT
  public:
    // settingsFile: the chosen edition's settings file.
    explicit DlgMain(const std::u16string& settingsFile, QWidget* parent = nullptr);
    ~DlgMain() override;

    static const QString& Title();

  private:
    void save();

    std::unique_ptr<cIniControl> settings_;
    std::array<QLabel*, 2> Lbl{};
    QCheckBox* Chk = nullptr;
    QLineEdit* TxtFont = nullptr;
    std::array<QPushButton*, 2> Cmd{};
};

// Finds the editions beside Typepick, asks which one when both are there, and gives the main
// window, or nothing when the program is to end (no edition, or the choice was cancelled).
std::unique_ptr<DlgMain> StartTypepick(const std::u16string& programFolder);
