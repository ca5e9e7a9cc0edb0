/*
 * Gives the batch converters their path helpers. Most forward to mPath or ModuleMain, while
 * extension lookup, quote handling and the desktop folder are worked out here.
 */
#include "batch/cFileName.h"

#include "common/ModuleMain.h"
#include "common/Text.h"
#include "common/mPath.h"
#include "platform/Files.h"

std::u16string cFileName::AddDelimiter(std::u16string_view path) {
    return mPath::AddBackslash(path);
}
std::u16string cFileName::CutDelimiter(std::u16string_view path) {
    return mPath::CutBackslash(path);
}
std::u16string cFileName::GetParentPathName(std::u16string_view path) {
    return mPath::ParentFolder(path);
}

std::u16string cFileName::GetExtension(std::u16string_view path) {
    // The extension counts only inside the last name. For example, "a.b/c" has its dot at 1, at or
    // before nameStart 4, so it gives "". In "f.tar.gz" the last dot yields "gz". A leading dot,
    // as in ".profile", also gives "".
    const size_t slash = path.rfind(u'/');
    const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind(u'.');
    if (dot == std::u16string_view::npos || dot <= nameStart) return {};
    return std::u16string(path.substr(dot + 1));
}

std::u16string cFileName::AddQuotesToFN(std::u16string_view path) {
    // A surrounding pair is removed first, so a path that is already quoted does not get quoted
    // twice.
    const std::u16string bare =
        !path.empty() && path.front() == u'"' ? CutQuotesToFN(path) : std::u16string(path);
    return ModuleMain::QuoteIfNeeded(bare);
}

std::u16string cFileName::CutQuotesToFN(std::u16string_view path) {
    // Only a pair: a folder named qq" keeps its quote.
    if (path.size() >= 2 && path.front() == u'"' && path.back() == u'"')
        return std::u16string(path.substr(1, path.size() - 2));
    return std::u16string(path);
}

// The folder type is ignored, so every call returns the desktop folder.
std::u16string cFileName::GetSpecialFolder(int /*lngFolderType*/) {
    return text::fromBytes(platform::desktopFolder());
}
