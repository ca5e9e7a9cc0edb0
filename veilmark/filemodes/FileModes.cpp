#include "veilmark/filemodes/FileModes.h"

#include <optional>

#include "common/ModuleMain.h"
#include "common/Text.h"
#include "common/TextFileWriter.h"
#include "common/cIniControl.h"
#include "common/mPath.h"
#include "engine/PageCoder.h"
#include "engine/VeilmarkCore.h"
#include "platform/Files.h"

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

// "cannot write PATH: reason", or success.
FileModeResult outcome(const platform::FileResult& result, std::u16string_view what,
                       std::u16string_view path) {
    if (result) return {};
    return {false, std::u16string(what) + u" " + ModuleMain::OneLine(path) + u": " +
                       text::fromBytes(result.reason())};
}

// The bytes already read, written as a copy: never a second read, which could see another file.
FileModeResult copy(const Paths& p, const ModuleMain::TextFileSource& read) {
    return outcome(
        platform::writeCopy(text::toBytes(p.destination), read.bytes, read.mode, read.modified),
        u"cannot write", p.destination);
}

}  // namespace

FileModeResult ProtectMailFile(std::u16string_view source, std::u16string_view destination,
                               const cIniControl& settings) {
    if (source.empty() || destination.empty())
        return {false, u"a source and a destination file are needed"};
    const Paths p = resolve(source, destination);
    std::u16string page;
    ModuleMain::TextFileSource read;  // the page's bytes and its own encoding
    if (auto r = ModuleMain::ReadTextFile(p.source, page, &read, true); !r)
        return outcome(r, u"cannot read", p.source);

    VeilmarkCore core;
    const std::optional<std::u16string> protectedPage =
        page.empty()
            ? std::nullopt
            : ProtectMailText(core, page, settings.ReadNumber(u"Setting.Main", u"UseHexCode", 0),
                              settings.ReadNumber(u"Setting.Main", u"EncodeType", 2));
    if (!protectedPage) return p.source == p.destination ? FileModeResult{} : copy(p, read);
    return outcome(
        ModuleMain::WriteTextFile(p.destination, *protectedPage, read.mode, read.encoding),
        u"cannot write", p.destination);
}

FileModeResult EncodePageFile(std::u16string_view source, std::u16string_view destination) {
    if (source.empty() || destination.empty())
        return {false, u"a source and a destination file are needed"};
    const Paths p = resolve(source, destination);
    std::u16string page;
    ModuleMain::TextFileSource read;  // the page's bytes and its own encoding
    if (auto r = ModuleMain::ReadTextFile(p.source, page, &read, true); !r)
        return outcome(r, u"cannot read", p.source);
    if (page.empty()) return copy(p, read);
    VeilmarkCore core;
    TextFileWriter file(p.destination, read.mode, read.encoding);
    EncodePageText(core, page, [&file](std::u16string_view piece) { file.write(piece); });
    return outcome(file.commit(), u"cannot write", p.destination);
}
