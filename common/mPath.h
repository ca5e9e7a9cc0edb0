#pragma once

#include <string>
#include <string_view>

// Path texts with "/" as the separator; folder paths built for joining end with "/".
namespace mPath {

// The path made absolute against base; "../" steps climb from base but never above "/".
std::u16string ToAbsolutePath(std::u16string_view path, std::u16string_view base);
// Up to and including the last "/"; empty when there is none.
std::u16string ParentFolder(std::u16string_view path);
// With a "/" appended unless it already ends with one; "" gives "/".
std::u16string AddBackslash(std::u16string_view path);
// Without one trailing "/", unless the text is "/" itself.
std::u16string CutBackslash(std::u16string_view path);
// The path that leads from the folder fromFolder to the path to, both absolute: "../" for each
// folder climbed, then the rest of to; "." and ".." steps are taken by their names.
std::u16string RelativePath(std::u16string_view fromFolder, std::u16string_view to);

}  // namespace mPath
