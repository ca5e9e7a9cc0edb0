/*
 * Works on path texts that use "/" as the separator, purely as text, without consulting the file
 * system. ToAbsolutePath joins a relative path to a base folder, climbing one folder for each
 * leading "../" with CutBackslash and ParentFolder. RelativePath reduces both paths to their
 * steps, dropping "." and empty steps and letting ".." remove the step before it, then climbs out
 * of the unshared part of the folder and descends into the rest of the target.
 */
#include "common/mPath.h"

#include <algorithm>
#include <vector>

namespace mPath {

std::u16string ToAbsolutePath(std::u16string_view path, std::u16string_view base) {
    std::u16string folder = AddBackslash(base);
    if (!path.empty() && path.front() == u'/') return std::u16string(path);
    // ToAbsolutePath("../a", "/x/y") climbs from /x/y/ to /x/ and gives /x/a; at "/" the climb
    // stays at "/". Because of the size > 3 test, a path that is just "../" is appended as it is.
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

namespace {

std::vector<std::u16string_view> steps(std::u16string_view path) {
    std::vector<std::u16string_view> out;
    for (size_t at = 0; at <= path.size();) {
        const size_t slash = std::min(path.find(u'/', at), path.size());
        const std::u16string_view step = path.substr(at, slash - at);
        if (step == u"..") {
            if (!out.empty()) out.pop_back();
        } else if (!step.empty() && step != u".") {
            out.push_back(step);
        }
        at = slash + 1;
    }
    return out;
}

}  // namespace

std::u16string RelativePath(std::u16string_view fromFolder, std::u16string_view to) {
    const auto from = steps(fromFolder), target = steps(to);
    size_t same = 0;
    // same + 1 < target.size() always keeps the target's last step: from /a/b to /a/c/d gives
    // ../c/d, and from /a/b to /a/b gives ../b.
    while (same < from.size() && same + 1 < target.size() && from[same] == target[same])
        ++same;
    std::u16string out;
    for (size_t i = same; i < from.size(); ++i)
        out += u"../";
    for (size_t i = same; i < target.size(); ++i)
        out += std::u16string(target[i]) + (i + 1 < target.size() ? u"/" : u"");
    return out;
}

}  // namespace mPath
