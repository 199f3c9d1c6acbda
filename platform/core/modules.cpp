// Modules: a table of in-process modules standing in for LoadLibraryA and friends.
//
// Linux has no PASSWORD.CPL, MPR.DLL or IMM32.DLL, so by default the table holds only the
// executable itself and every LoadLibraryA fails: the features behind those modules are off.
// Tests register stand-ins through platform/testing.h.
#include "platform/core/core_testing.h"
#include "platform/core/system_internal.h"

#include <cctype>
#include <memory>

namespace core {
namespace {

struct Module {
    std::string name;
    std::vector<ModuleExport> exports;
    int refs = 0;
    HMODULE handle = nullptr;
};

// The classic image base of an executable; any non-null value would do.
constexpr uintptr_t executableHandle = 0x400000;
constexpr uintptr_t firstModuleHandle = 0x10000000;
constexpr uintptr_t moduleHandleStep = 0x10000;

struct ModuleTable {
    std::vector<std::unique_ptr<Module>> modules;
    // Handles are never reused, so a handle of a removed module stays invalid.
    uintptr_t nextHandle = firstModuleHandle;
};

ModuleTable& table() {
    static ModuleTable t;
    return t;
}

std::string upper(const char* text) {
    std::string s;
    for (const char* p = text; *p != '\0'; ++p) {
        s += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    return s;
}

// The name that LoadLibraryA compares: the file part in upper case, ".DLL" added when the name has
// no extension, as Win32 does.
std::string moduleKey(const char* name) {
    std::string s = upper(name);
    size_t slash = s.find_last_of("\\/");
    if (slash != std::string::npos) {
        s.erase(0, slash + 1);
    }
    if (s.find('.') == std::string::npos) {
        s += ".DLL";
    }
    return s;
}

Module* findByName(const char* name) {
    std::string key = moduleKey(name);
    for (auto& m : table().modules) {
        if (m->name == key) {
            return m.get();
        }
    }
    return nullptr;
}

Module* findByHandle(HMODULE handle) {
    for (auto& m : table().modules) {
        if (m->handle == handle) {
            return m.get();
        }
    }
    return nullptr;
}

} // namespace

HMODULE executableModule() {
    return reinterpret_cast<HMODULE>(executableHandle);
}

HMODULE registerModule(const char* name, std::vector<ModuleExport> exports, bool loaded) {
    ModuleTable& t = table();
    std::string key = moduleKey(name);
    std::erase_if(t.modules, [&](const std::unique_ptr<Module>& m) { return m->name == key; });
    auto m = std::make_unique<Module>();
    m->name = key;
    m->exports = std::move(exports);
    m->refs = loaded ? 1 : 0;
    m->handle = reinterpret_cast<HMODULE>(t.nextHandle);
    t.nextHandle += moduleHandleStep;
    HMODULE handle = m->handle;
    t.modules.push_back(std::move(m));
    return handle;
}

void clearModules() {
    table().modules.clear();
}

int moduleRefCount(const char* name) {
    Module* m = findByName(name);
    return m != nullptr ? m->refs : -1;
}

} // namespace core

using namespace core;

HMODULE GetModuleHandleA(LPCSTR name) {
    if (name == nullptr) {
        return executableModule();
    }
    Module* m = findByName(name);
    return m != nullptr && m->refs > 0 ? m->handle : nullptr;
}

HMODULE LoadLibraryA(LPCSTR name) {
    if (name == nullptr || *name == '\0') {
        return nullptr;
    }
    Module* m = findByName(name);
    if (m == nullptr) {
        return nullptr;
    }
    ++m->refs;
    return m->handle;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    // Exports by ordinal (a name that is really a small number) are not offered.
    if (name == nullptr || IS_INTRESOURCE(name)) {
        return nullptr;
    }
    Module* m = findByHandle(module);
    if (m == nullptr || m->refs == 0) {
        return nullptr;
    }
    for (const ModuleExport& e : m->exports) {
        if (e.name == name) {
            return e.address;
        }
    }
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    Module* m = findByHandle(module);
    if (m == nullptr || m->refs == 0) {
        return FALSE;
    }
    --m->refs;
    return TRUE;
}
