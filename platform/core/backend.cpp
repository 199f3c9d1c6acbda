// Backend selection: the backend in use is opened on the first call that needs it.
#include "platform/core/backend.h"

#include <cstdio>
#include <cstdlib>

namespace core {
namespace {

struct Selection {
    const Backend* backend = nullptr;
    bool opened = false;
};

Selection& selection() {
    static Selection s;
    return s;
}

} // namespace

void setBackend(const Backend* b) {
    Selection& s = selection();
    if (s.backend != b) {
        s.backend = b;
        s.opened = false;
    }
}

bool backendSelected() {
    return selection().backend != nullptr;
}

const Backend& backend() {
    Selection& s = selection();
    if (s.backend == nullptr) {
        std::fputs("zephyls: no display backend is linked in\n", stderr);
        std::exit(1);
    }
    if (!s.opened) {
        if (!s.backend->open()) {
            // A Linux-only failure: there is no display to show anything on.
            std::fputs("zephyls: cannot open the X display\n", stderr);
            std::exit(1);
        }
        s.opened = true;
    }
    return *s.backend;
}

} // namespace core
