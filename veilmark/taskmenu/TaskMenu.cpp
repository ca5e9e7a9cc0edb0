/*
 * Maps the task-menu rows, in Item order, to their text numbers and to the action that running
 * them triggers, and reads and writes the NoShowMenu and Language settings.
 */
#include "veilmark/taskmenu/TaskMenu.h"

#include "common/SettingKeys.h"

namespace {

// Both tables have one entry per Item, in list order.
constexpr int kItemTexts[TaskMenu::kItems] = {311, 312, 313, 600, 314, 315, 316, 317};
// The tutorial and About items keep the general description: their window says the rest.
constexpr int kDescriptions[TaskMenu::kItems] = {331, 332, 333, 611, 334, 302, 302, 337};

}  // namespace

TaskMenu::TaskMenu(const cIniControl& settings)
    : noShowMenu_(setting_keys::Read(settings, setting_keys::kNoShowMenu,
                                     setting_keys::Reader::TaskMenu) == 1),
      languageIndex_(
          setting_keys::Read(settings, setting_keys::kLanguage, setting_keys::Reader::TaskMenu)) {}

int TaskMenu::ItemText(int item) {
    // A row outside 0 to kItems-1, such as -1, gives 0.
    return item >= 0 && item < kItems ? kItemTexts[item] : 0;
}

int TaskMenu::DescriptionText(int item) {
    // An out-of-range row gets the general description.
    return item >= 0 && item < kItems ? kDescriptions[item] : 302;
}

TaskMenu::Action TaskMenu::Run(int item, bool byOk) {
    switch (item) {
        case kTagWizard:
        case kMainWindow:
        case kRiskChecker:
        case kPageEncoding:
            return Action::OpenTask;
        case kHelp:
            return Action::ShowHelp;
        case kSettings:
            return Action::Settings;
        case kTutorial:
        case kAbout:
            return Action::ShowWindow;
        default:  // none selected
            // With no row selected, OK gives the choose-a-task message and a double click does
            // nothing.
            return byOk ? Action::ChooseTask : Action::Nothing;
    }
}

void TaskMenu::Save(const cIniControl& settings) const {
    // Written as 0 or 1, so the constructor's test against 1 reads it back the same way.
    setting_keys::Write(settings, setting_keys::kNoShowMenu, noShowMenu_ ? 1 : 0);
    SaveLanguage(settings);
}

void TaskMenu::SaveLanguage(const cIniControl& settings) const {
    setting_keys::Write(settings, setting_keys::kLanguage, languageIndex_);
}
