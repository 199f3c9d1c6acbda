// LoadIconA: icons of the executable's resources.
#include "platform/core/resources.h"
#include "platform/core/system_internal.h"

#include <map>
#include <memory>

namespace core {
namespace {

struct Icon {
    int id;
};

// One icon object per resource id, alive for the whole process as Win32's shared icons are.
std::map<int, std::unique_ptr<Icon>>& icons() {
    static std::map<int, std::unique_ptr<Icon>> m;
    return m;
}

} // namespace
} // namespace core

using namespace core;

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
    // Only the executable's own icons exist; the system's stock icons are not offered.
    if (instance != executableModule() || name == nullptr || !IS_INTRESOURCE(name)) {
        return nullptr;
    }
    int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
    if (!iconResourceExists(id)) {
        return nullptr;
    }
    auto& slot = icons()[id];
    if (!slot) {
        slot = std::make_unique<Icon>(Icon{id});
    }
    return reinterpret_cast<HICON>(slot.get());
}
