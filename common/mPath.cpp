#include "common/mPath.h"

namespace mPath {

std::u16string ToAbsolutePath(std::u16string_view path, std::u16string_view base) {
    std::u16string folder = AddBackslash(base);
    if (!path.empty() && path.front() == u'/') return std::u16string(path);
    while (path.size() > 3 && path.substr(0, 3) == u"../") {
        folder = ParentFolder(CutBackslash(folder));
        path.remove_prefix(3);
    }
    return AddBackslash(folder) + std::u16string(path);
}

std::u16string ParentFolder(std::u16string_view path) {
    const size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? std::u16string()
                                              : std::u16string(path.substr(0, slash + 1));
}

std::u16string AddBackslash(std::u16string_view path) {
    std::u16string out(path);
    if (out.empty() || out.back() != u'/') out.push_back(u'/');
    return out;
}

std::u16string CutBackslash(std::u16string_view path) {
    if (path.size() > 1 && path.back() == u'/') path.remove_suffix(1);
    return std::u16string(path);
}

}  // namespace mPath
