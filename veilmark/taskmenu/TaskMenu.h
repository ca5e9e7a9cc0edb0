#pragma once

class cIniControl;

// The task menu without its widgets: its two settings, the items with their texts, and what
// a click, a double click or OK on an item does.
class TaskMenu final {
  public:
    // The items, in list order.
    enum Item {
        kTagWizard,
        kMainWindow,
        kRiskChecker,
        kPageEncoding,
        kHelp,
        kTutorial,
        kAbout,
        kSettings,
    };
    static constexpr int kItems = 8;

    // What running an item does.
    enum class Action {
        Nothing,
        OpenTask,    // items 0 to 3: the task's window opens modeless, the menu closes
        ShowHelp,    // the help document, or text 306 when it is missing; the menu stays
        Settings,    // Language is written, then the settings window opens modal
        ShowWindow,  // the tutorial or the About box opens modal; the menu stays
        ChooseTask   // the choose-a-task message
    };

    // Reads NoShowMenu (ticked only for 1) and Language (0 Japanese, any other number English,
    // a value that is no number Japanese).
    explicit TaskMenu(const cIniControl& settings);

    bool NoShowMenu() const { return noShowMenu_; }
    void setNoShowMenu(bool on) { noShowMenu_ = on; }
    // 0 Japanese, 1 English.
    int LanguageIndex() const { return languageIndex_; }
    bool Japanese() const { return languageIndex_ == 0; }

    // The texts of the list items and of the description a click shows.
    static int ItemText(int item);
    static int DescriptionText(int item);
    // The tutorial and the About box open on a single click too.
    static bool OpensOnClick(int item) { return item == kTutorial || item == kAbout; }
    // OK or Enter (byOk), Space or a double click on item (-1: none selected). Moving the
    // current item runs nothing: the arrow keys pass over every item.
    static Action Run(int item, bool byOk);

    // At close: NoShowMenu and Language.
    void Save(const cIniControl& settings) const;
    // Before the settings window: a clipboard agent started there reads the language.
    void SaveLanguage(const cIniControl& settings) const;

  private:
    bool noShowMenu_ = false;
    int languageIndex_ = 0;
};
