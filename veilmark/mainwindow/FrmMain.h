#pragma once

#include <QMainWindow>
#include <array>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class RFrame;
class cIniControl;
struct MainOptions;

// The conversion window: source text, converted text, the options and the commands on both.
class FrmMain final : public QMainWindow {
    Q_OBJECT
  public:
    explicit FrmMain(cIniControl& settings, QWidget* parent = nullptr);

    // The conversion run on request (button, Edit menu, after a tag was placed).
    void ConvertOnRequest();
    // Puts a send-mail tag into the source box and sets the options that keep its syntax.
    void PlaceMailTag(const QString& tag);

    // What "back to the task menu" opens; without one the item stays disabled.
    void setTaskMenuOpener(std::function<void()> open);

    // The texts as the suite holds them, with CR LF line ends.
    QString SourceText() const;
    const QString& ConvertedText() const { return converted_; }
    // The options as the controls show them.
    MainOptions Options() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void buildMenus();
    void loadTexts();
    void showOptions(const MainOptions& options);
    void setConverted(const QString& text);
    void onSourceChanged();
    void onConvertedChanged();
    void clearTexts();
    void quotedOptionRule();
    void scriptTypeRule(int index);

    void copyConverted();
    void pasteSource();
    void openTextFile();
    void saveConvertedText();
    void simpleTag();
    void detailedTag();
    void backToTaskMenu();

    cIniControl& settings_;
    QString converted_;
    std::function<void()> openTaskMenu_;

    std::array<QLabel*, 5> lbl{};
    QPlainTextEdit* Text1 = nullptr;
    QPlainTextEdit* Text2 = nullptr;
    RFrame* NoScriptFrame = nullptr;
    QPlainTextEdit* txtNoScript = nullptr;
    QStackedLayout* convertedStack_ = nullptr;
    QPushButton* CmdNoScript = nullptr;
    std::array<QCheckBox*, 5> Check{};
    QComboBox* CboCode = nullptr;
    QComboBox* Combo = nullptr;
    std::array<QPushButton*, 4> Cmd{};

    QMenu* MFile = nullptr;
    QMenu* MEdit = nullptr;
    QMenu* MHtml = nullptr;
    QMenu* MConfig = nullptr;
    QMenu* Mhelp = nullptr;
    std::array<QAction*, 11> CFile{};
    std::array<QAction*, 5> CEdit{};
    std::array<QAction*, 4> MHtmlSub{};
    std::array<QAction*, 1> MConfigSub{};
    std::array<QAction*, 4> CHelp{};
};
