#pragma once

#include <string>
#include <string_view>

#include "platform/FileResult.h"
#include "veilmark/tagwizard/MailTagBuilder.h"

class cIniControl;

// What the page flow of the tag wizard asks of its window.
class TagWizardUi {
  public:
    virtual ~TagWizardUi() = default;
    // A warning with an OK button.
    virtual void Warn(std::u16string_view text) = 0;
    // A question with Yes and No; true for Yes.
    virtual bool Ask(std::u16string_view text) = 0;
    // The building page is current: shown and painted before the tag is built.
    virtual void Building() {}
};

// The send-mail tag wizard without its widgets: which page comes next, which warning or
// question stands in the way, when the tag is built and saved, and whether the wizard may
// close. The window copies its controls into Choices() before Next and shows the rest.
class TagWizardFlow final {
  public:
    static constexpr int kPages = 9;
    static constexpr int kBuildingPage = 7;
    static constexpr int kFinalPage = 8;

    // Reads the stored output type (Setting.Main, EncodeType); one the list lacks shows as 2.
    explicit TagWizardFlow(const cIniControl& settings);
    TagWizardFlow(const TagWizardFlow&) = delete;
    TagWizardFlow& operator=(const TagWizardFlow&) = delete;

    MailTagChoices& Choices() { return choices_; }
    const MailTagChoices& Choices() const { return choices_; }
    int CurrentPage() const { return currentPage_; }

    // Button states: Back on pages 1 to 6; Next except while the tag is built, reading
    // "Finish" on the final page; Cancel until the tag is built.
    bool BackEnabled() const { return currentPage_ >= 1 && currentPage_ <= 6; }
    bool NextEnabled() const { return currentPage_ != kBuildingPage; }
    bool CancelEnabled() const { return currentPage_ < kBuildingPage; }
    bool Finishes() const { return currentPage_ == kFinalPage; }

    void Back();
    // Goes on from the current page; true when this was Finish and the wizard is to close
    // (through the closing rules).
    bool Next(TagWizardUi& ui);

    // Txt07: the built tag, or what the user made of it in the box.
    const std::u16string& Tag() const { return tag_; }
    void setTag(std::u16string tag) { tag_ = std::move(tag); }
    // Lbl(17): where the tag went; on a failed save the window appends SaveResult's reason.
    const std::u16string& ResultMessage() const { return resultMessage_; }
    const std::u16string& SavedPath() const { return savedPath_; }
    const platform::FileResult& SaveResult() const { return saveResult_; }
    // Lbl(18): set once the tag was copied.
    const std::u16string& Status() const { return status_; }
    void TagCopied();

    // The closing rules, for Finish, Cancel and the close box alike: true when the wizard may
    // close. A wizard that closes after building its tag stores the output type first.
    bool QueryClose(TagWizardUi& ui);

    // Why an address is refused before the finder is asked: characters that would end the
    // link value or the tag.
    static bool AddressBreaksTag(std::u16string_view address);

  private:
    // The check of leaving page from, on the way to the next page; false keeps the user there.
    bool mayLeave(int from, TagWizardUi& ui);
    void build(TagWizardUi& ui);

    const cIniControl& settings_;
    MailTagChoices choices_;
    int stored_ = 2;  // the output type as the file holds it
    int shown_ = 2;   // the one the list starts on
    int currentPage_ = 0;
    std::u16string tag_;
    std::u16string resultMessage_;
    std::u16string savedPath_;
    platform::FileResult saveResult_;
    std::u16string status_;
};
