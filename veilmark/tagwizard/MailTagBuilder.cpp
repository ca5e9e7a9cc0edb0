#include "veilmark/tagwizard/MailTagBuilder.h"

#include "common/ModuleMain.h"
#include "engine/VeilmarkCore.h"

namespace {

// The text as text: with tags kept off, the engine codes "<" and ">", but its mixed code leaves a
// third of all characters plain, and a plain "<b" or "&copy" would make a tag or a character of
// what the user typed. In that code these three always go out as references.
std::u16string convertAsText(VeilmarkCore& core, std::u16string_view text) {
    if (core.EncodeType() != 2) return core.ConvertStrings(text, u"");
    std::u16string out;
    size_t from = 0;
    for (size_t at; (at = text.find_first_of(u"<>&", from)) != std::u16string_view::npos;
         from = at + 1) {
        if (at > from) out += core.ConvertStrings(text.substr(from, at - from), u"");
        core.setEncodeType(1);
        out += core.ConvertStrings(text.substr(at, 1), u"");
        core.setEncodeType(2);
    }
    if (from < text.size()) out += core.ConvertStrings(text.substr(from), u"");
    return out;
}

}  // namespace

std::u16string BuildMailTag(const MailTagChoices& choices) {
    VeilmarkCore core;
    core.setConvertINQuotes(true);
    core.setNotConvertHTMLTag(true);
    core.setInsertBRTag(true);
    core.setEncodeType(choices.encodeType);

    const std::u16string opening = u"<a href=\"mailto:" + choices.address + u"\">";
    if (choices.style == 0) return core.ConvertStrings(opening + choices.address + u"</a>", u"");
    if (choices.style == 1 && choices.encodeType <= 2) {
        // The text is coded with its "<" and ">", so a tag written in it shows as text; the
        // closing tag, added plain, still closes the link.
        std::u16string tag = core.ConvertStrings(opening, u"");
        core.setNotConvertHTMLTag(false);
        tag += convertAsText(core, choices.text);
        return tag + u"</a>";
    }
    // Tags in the text stay tags; in the script types one script writes the whole tag.
    return core.ConvertStrings(opening + choices.text + u"</a>", u"");
}

std::u16string TagFilePath(std::u16string_view folder, std::u16string_view fileName) {
    std::u16string path(folder);
    if (!path.ends_with(u'/')) path += u'/';
    return path + std::u16string(fileName);
}

platform::FileResult SaveTagFile(std::u16string_view path, std::u16string_view tag) {
    return ModuleMain::WriteTextFile(path, tag);
}
