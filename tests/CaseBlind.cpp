// Loaded into a program under test to stand for a destination whose names ignore case, as far
// as the walk asks: the names of its probe (".vmk-case-...") are looked up in lower case, as a
// FAT or casefolded folder would.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

std::string folded(const char* name) {
    std::string s = name;
    if (s.rfind(".vmk-case-", 0) != 0) return s;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int openat(int folder, const char* name, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    static const auto next = real<int (*)(int, const char*, int, ...)>("openat");
    return next(folder, folded(name).c_str(), flags, mode);
}

int fstatat(int folder, const char* name, struct stat* st, int flags) {
    static const auto next = real<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return next(folder, folded(name).c_str(), st, flags);
}

int unlinkat(int folder, const char* name, int flags) {
    static const auto next = real<int (*)(int, const char*, int)>("unlinkat");
    return next(folder, folded(name).c_str(), flags);
}

}  // extern "C"
