// The backends' side of the dialog views: the module of GTK's views (gtk_views.cpp) is loaded on
// the first call that needs GTK, with the backend's setup and the core's calls, and every view
// call goes to it from then on. Until then there is no view, and the wait is a plain poll.
//
// A module that cannot be loaded is said once on stderr; the views' calls then fail as GTK's
// would without a display (no view, no measure, no theme), which the core already handles.
#include "platform/gtk/gtk_views_module.h"
#include "platform/notice/notice.h"

#include <dlfcn.h>
#include <poll.h>

#include <string>

namespace gtkview {
namespace {

Setup& chosen() {
    static Setup s;
    return s;
}

const CoreCalls coreCalls = {core::monotonicMs,    core::dialogClicked,  core::dialogFocused,
                             core::dialogInserted, core::dialogSelected, core::dialogTextReplaced,
                             core::dialogKey,      core::dialogArrow,    core::dialogCloseBox};

const ViewCalls* loaded = nullptr;

// The module's calls, loading it the first time; nullptr when it cannot be loaded.
const ViewCalls* views() {
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::string problem;
        void* module = core::openLayerModule(moduleFile, &problem);
        void* entry = module != nullptr ? dlsym(module, moduleEntry) : nullptr;
        if (entry == nullptr) {
            notice::say("cannot load the dialogs (%s)",
                        module != nullptr ? dlerror() : problem.c_str());
            return nullptr;
        }
        loaded = reinterpret_cast<ModuleEntry>(entry)(&coreCalls, &chosen());
    }
    return loaded;
}

// Blocks in poll until the display connection or the wake pipe is readable or the timeout passes.
void block(int displayFd, int timeoutMs, int wakeFd) {
    pollfd fds[2];
    nfds_t n = 0;
    for (const int fd : {displayFd, wakeFd}) {
        if (fd >= 0) {
            fds[n++] = pollfd{fd, POLLIN, 0};
        }
    }
    if (n == 0 && timeoutMs < 0) {
        return;
    }
    // A signal ends the wait early; its handler has written to the wake pipe.
    poll(fds, n, timeoutMs);
}

} // namespace

void setup(const Setup& s) {
    chosen() = s;
}

bool measureDialogText(const char* text, int* width, int* height) {
    return views() != nullptr && views()->measureDialogText(text, width, height);
}

bool themeColors(core::ThemeColors* colors) {
    return views() != nullptr && views()->themeColors(colors);
}

core::NativeId createDialogView(const core::DialogModel& d) {
    return views() != nullptr ? views()->createDialogView(d) : 0;
}

// The calls on a view exist only once the module made one.
void showDialogView(core::NativeId view) {
    if (loaded != nullptr) {
        loaded->showDialogView(view);
    }
}

void destroyDialogView(core::NativeId view) {
    if (loaded != nullptr) {
        loaded->destroyDialogView(view);
    }
}

void updateDialogControl(core::NativeId view, const core::DialogControl& c) {
    if (loaded != nullptr) {
        loaded->updateDialogControl(view, c);
    }
}

void focusDialogControl(core::NativeId view, int index) {
    if (loaded != nullptr) {
        loaded->focusDialogControl(view, index);
    }
}

void afterDialogWait(core::NativeId view) {
    if (loaded != nullptr) {
        loaded->afterDialogWait(view);
    }
}

bool dialogViewsOpen() {
    return loaded != nullptr && loaded->dialogViewsOpen();
}

void waitWithDialogs(int displayFd, int timeoutMs, int wakeFd) {
    if (!dialogViewsOpen() || !loaded->waitInMainContext(displayFd, timeoutMs, wakeFd)) {
        block(displayFd, timeoutMs, wakeFd);
    }
}

} // namespace gtkview
