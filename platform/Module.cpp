/*
 * Loads a module by path with dlopen, hands back its symbols with dlsym, and tells from the
 * environment whether windows can be shown.
 */
#include "platform/Module.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform {

void* loadModule(const std::string& path, std::string& error) {
    // RTLD_NOW resolves every symbol at load, so a missing one fails here rather than at its first
    // call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "cannot load " + path;
    }
    return handle;
}

void* moduleSymbol(void* module, const char* name) {
    return dlsym(module, name);
}

bool canShowWindows() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset.
        if (value && *value) return true;
    }
    return false;
}

}  // namespace platform
