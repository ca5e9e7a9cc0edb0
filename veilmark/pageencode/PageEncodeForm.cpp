#include "veilmark/pageencode/PageEncodeForm.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "common/ModuleMain.h"
#include "common/Text.h"
#include "common/mPath.h"
#include "platform/Files.h"
#include "veilmark/filemodes/FileModes.h"

bool PageEncodeForm::Run(PageEncodeUi& ui) const {
    if (!StartEnabled()) return false;
    // Resolved as the run resolves them: the source from the current folder, the destination
    // from the source's folder. Written over, a relative source is its own destination: taken
    // from the source's folder as well, it would name a file in a folder below.
    const std::u16string from = mPath::ToAbsolutePath(source, ModuleMain::CurrentFolder());
    const std::u16string to =
        overwrite ? from : mPath::ToAbsolutePath(destination, mPath::ParentFolder(from));
    const std::string fromBytes = text::toBytes(from), toBytes = text::toBytes(to);
    if (!overwrite && platform::exists(toBytes) && !platform::isDirectory(toBytes) &&
        !platform::sameFile(fromBytes, toBytes) && !ui.Ask(to + ModuleMain::LoadText(612)))
        return false;

    FileModeResult result;
    try {
        result = EncodePageFile(source, to);
    } catch (const std::bad_alloc&) {
        // A page too large for memory: the destination stays as it was.
        result = {false, u"cannot convert " + ModuleMain::OneLine(from) + u": " +
                             text::fromBytes(std::strerror(ENOMEM))};
    }
    if (!result.ok) {
        ui.Warn(result.error);
        return false;
    }
    ui.Inform(source + ModuleMain::LoadText(610));
    return true;
}
