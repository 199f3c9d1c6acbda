// The executable's resources on Linux: the resource script and its id header, embedded at build
// time as text and read on first use.
#include "platform/core/resources.h"
#include "platform/notice/notice.h"

#include <cstdio>

extern const char* const zephylsResourceScript;
extern const char* const zephylsResourceIds;

namespace core {

const ResourceSet& executableResources() {
    static const ResourceSet set = [] {
        ResourceSet parsed;
        std::string error;
        if (!parseResourceScript(zephylsResourceScript, {{"resource_ids.h", zephylsResourceIds}},
                                 &parsed, &error)) {
            notice::say("resource script: %s", error.c_str());
        }
        return parsed;
    }();
    return set;
}

const DialogTemplate* findDialogTemplate(int id) {
    const auto& dialogs = executableResources().dialogs;
    auto it = dialogs.find(id);
    return it != dialogs.end() ? &it->second : nullptr;
}

bool iconResourceExists(int id) {
    return executableResources().icons.count(id) > 0;
}

} // namespace core
