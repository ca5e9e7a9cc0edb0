#include "veilmark/pageencode/PageEncodeForm.h"

#include "common/ModuleMain.h"
#include "common/Text.h"
#include "common/mPath.h"
#include "platform/Files.h"

namespace {

// The table's sentence for what failed, the file on its own line and the system's reason.
std::u16string failureMessage(const FileModeResult& result) {
    using Failure = FileModeResult::Failure;
    // The risk checker's sentences for a file not read or not written.
    const int sentence = result.failure == Failure::Read    ? 706
                         : result.failure == Failure::Write ? 707
                                                            : 616;
    if (result.failure == Failure::Usage) return result.error;
    return ModuleMain::LoadText(sentence) + u"\r\n" + ModuleMain::OneLine(result.path) + u"\r\n" +
           result.reason;
}

}  // namespace

std::optional<PageJob> PageEncodeForm::Prepare(PageEncodeUi& ui) const {
    if (!StartEnabled()) return {};
    // Resolved as the run resolves them: the source from the current folder, the destination
    // from the source's folder. Written over, a relative source is its own destination: taken
    // from the source's folder as well, it would name a file in a folder below.
    const std::u16string from = mPath::ToAbsolutePath(source, ModuleMain::CurrentFolder());
    const std::u16string to =
        overwrite ? from : mPath::ToAbsolutePath(destination, mPath::ParentFolder(from));
    const std::string fromBytes = text::toBytes(from), toBytes = text::toBytes(to);
    if (!overwrite && platform::exists(toBytes) && !platform::isDirectory(toBytes) &&
        !platform::sameFile(fromBytes, toBytes) && !ui.Ask(to + ModuleMain::LoadText(612)))
        return {};
    return PageJob{.source = source, .destination = to};
}

bool PageEncodeForm::Report(PageEncodeUi& ui, const FileModeResult& result) const {
    if (result.ok) {
        ui.Inform(source + ModuleMain::LoadText(610));
    } else if (result.failure == FileModeResult::Failure::Cancelled) {
        ui.Inform(ModuleMain::LoadText(615));
    } else {
        ui.Warn(failureMessage(result));
    }
    return result.ok;
}

bool PageEncodeForm::Run(PageEncodeUi& ui) const {
    const std::optional<PageJob> job = Prepare(ui);
    return job && Report(ui, EncodePage(*job));
}
