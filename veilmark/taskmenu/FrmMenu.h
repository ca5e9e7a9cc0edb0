#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "veilmark/taskmenu/TaskMenu.h"

class AppContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// The windows the task menu opens; the program fills them in (veilmark/app). A task opener
// shows its window modeless and gives false when there is none to show (the menu then stays
// open); the others run their window modal, owned by the menu.
struct TaskOpeners {
    std::function<bool()> tagWizard{};
    std::function<bool()> mainWindow{};
    std::function<bool()> riskChecker{};
    std::function<bool()> pageEncoding{};
    std::function<void(QWidget* owner)> tutorial{};
    std::function<void(QWidget* owner)> about{};
    std::function<void(QWidget* owner)> settings{};
};

// The task menu: the list of tasks with their descriptions, the start-up box, OK and Cancel.
// It sets the program's language from the settings when it opens.
class FrmMenu final : public QDialog {
    Q_OBJECT
  public:
    FrmMenu(AppContext& context, TaskOpeners openers, QWidget* parent = nullptr);

  public slots:
    // Every way of closing ends here: the settings are written first.
    void done(int result) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void switchLanguage(int index);
    void describe(int item);
    int selectedItem() const;  // -1: none
    void runItem(int item, bool byOk);

    AppContext& context_;
    TaskOpeners openers_;
    TaskMenu menu_;
    bool saved_ = false;

    std::array<QLabel*, 2> Lbl{};
    QListWidget* List = nullptr;
    QComboBox* Cbo = nullptr;
    QCheckBox* Chk = nullptr;
    std::array<QPushButton*, 2> Cmd{};
};
