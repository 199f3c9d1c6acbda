// The modules of the layer's own (backend.h): found in ZEPHYLS_MODULE_DIR below one of the first
// folders above the executable's: the install prefix of bin/zephyls is one up, that of
// libexec/xscreensaver/zephyls two, and the build tree one to three up from the programs built in
// it. No run path: the dynamic loader would search that folder for every library before main.
#include "platform/core/backend.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace core {

void* openLayerModule(const char* file, std::string* problem) {
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof exe) {
        *problem = "the executable's path is unknown";
        return nullptr;
    }
    exe[length] = '\0';
    std::string folder(exe);
    folder.resize(folder.rfind('/'));
    for (int up = 0; up < 3; ++up) {
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            break;
        }
        folder.resize(slash);
        const std::string path = folder + "/" ZEPHYLS_MODULE_DIR "/" + file;
        if (access(path.c_str(), F_OK) == 0) {
            void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr) {
                *problem = dlerror();
            }
            return module;
        }
    }
    *problem = std::string("no ") + ZEPHYLS_MODULE_DIR "/" + file + " near " + exe;
    return nullptr;
}

} // namespace core
