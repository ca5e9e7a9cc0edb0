#include "veilmark/filemodes/FileModes.h"

#include <optional>

#include "common/ModuleMain.h"
#include "common/Text.h"
#include "common/cIniControl.h"
#include "common/mPath.h"
#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"
#include "platform/Files.h"
#include "veilmark/filemodes/PageWriter.h"

namespace {

struct Paths {
    std::u16string source;
    std::u16string destination;
};

Paths resolve(std::u16string_view source, std::u16string_view destination) {
    Paths p;
    p.source = mPath::ToAbsolutePath(source, ModuleMain::CurrentFolder());
    p.destination = mPath::ToAbsolutePath(destination, mPath::ParentFolder(p.source));
    return p;
}

FileModeResult failure(std::u16string_view what, std::u16string_view path) {
    return {false, std::u16string(what) + u" " + std::u16string(path)};
}

FileModeResult copy(const Paths& p) {
    if (platform::copyFile(text::toBytes(p.source), text::toBytes(p.destination))) return {};
    return failure(u"cannot write", p.destination);
}

}  // namespace

FileModeResult ProtectMailFile(std::u16string_view source, std::u16string_view destination,
                               const cIniControl& settings) {
    if (source.empty() || destination.empty())
        return {false, u"a source and a destination file are needed"};
    const Paths p = resolve(source, destination);
    std::u16string page;
    if (!ModuleMain::ReadTextFile(p.source, page)) return failure(u"cannot read", p.source);

    VeilmarkCore core;
    // The coded page goes to the file as it is made; a page without addresses opens none.
    std::optional<PageWriter> file;
    bool written = true;
    const bool found =
        !page.empty() &&
        ProtectMailText(core, page, settings.ReadNumber(u"Setting.Main", u"UseHexCode", 0),
                        settings.ReadNumber(u"Setting.Main", u"EncodeType", 2),
                        [&](std::u16string_view piece) {
                            if (!file) written = file.emplace(p.destination).open();
                            if (written) file->write(piece);
                        });
    if (!found) return p.source == p.destination ? FileModeResult{} : copy(p);
    if (!written || !file->commit()) return failure(u"cannot write", p.destination);
    return {};
}

FileModeResult EncodePageFile(std::u16string_view source, std::u16string_view destination) {
    if (source.empty() || destination.empty())
        return {false, u"a source and a destination file are needed"};
    const Paths p = resolve(source, destination);
    std::u16string page;
    if (!ModuleMain::ReadTextFile(p.source, page)) return failure(u"cannot read", p.source);
    if (page.empty()) return copy(p);
    VeilmarkCore core;
    PageWriter file(p.destination);
    if (!file.open()) return failure(u"cannot write", p.destination);
    EncodePageText(core, page, [&file](std::u16string_view piece) { file.write(piece); });
    if (!file.commit()) return failure(u"cannot write", p.destination);
    return {};
}
