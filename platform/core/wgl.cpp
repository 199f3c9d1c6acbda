// WGL: wglCreateContext, wglMakeCurrent, wglDeleteContext and SwapBuffers over the backend's GL
// contexts. Failures return FALSE or NULL and report nothing.
#include "platform/core/system_internal.h"

#include "platform/core/backend.h"

#include <map>
#include <memory>

namespace core {
namespace {

struct Context {
    void* native = nullptr;
    int pixelFormat = 0;
};

struct ContextTable {
    std::map<HGLRC, std::unique_ptr<Context>> contexts;
    HGLRC current = nullptr;
};

ContextTable& table() {
    static ContextTable t;
    return t;
}

Context* findContext(HGLRC handle) {
    auto it = table().contexts.find(handle);
    return it != table().contexts.end() ? it->second.get() : nullptr;
}

// The window behind a DC, if the DC is a live window DC whose window has a pixel format.
HWND glWindow(HDC dc) {
    HWND window = nullptr;
    if (!dcWindow(dc, &window) || window == nullptr || windowPixelFormat(window) == 0) {
        return nullptr;
    }
    return window;
}

void releaseCurrent() {
    ContextTable& t = table();
    if (t.current != nullptr) {
        backend().makeCurrent(0, nullptr);
        t.current = nullptr;
    }
}

} // namespace

bool contextCurrent() {
    return table().current != nullptr;
}

void resetContexts() {
    releaseCurrent();
    for (auto& [handle, context] : table().contexts) {
        backend().deleteContext(context->native);
    }
    table().contexts.clear();
}

} // namespace core

using namespace core;

HGLRC wglCreateContext(HDC dc) {
    HWND window = glWindow(dc);
    if (window == nullptr) {
        return nullptr;
    }
    void* native = backend().createContext(nativeIdOf(window));
    if (native == nullptr) {
        return nullptr;
    }
    auto context = std::make_unique<Context>();
    context->native = native;
    context->pixelFormat = windowPixelFormat(window);
    HGLRC handle = reinterpret_cast<HGLRC>(context.get());
    table().contexts[handle] = std::move(context);
    return handle;
}

BOOL wglMakeCurrent(HDC dc, HGLRC context) {
    if (context == nullptr) {
        releaseCurrent();
        return TRUE;
    }
    Context* c = findContext(context);
    HWND window = glWindow(dc);
    // A context draws only into windows of the pixel format it was made for. As on Win32, a
    // failed call leaves no context current: a destroyed window's DC, say.
    if (c == nullptr || window == nullptr || windowPixelFormat(window) != c->pixelFormat ||
        !backend().makeCurrent(nativeIdOf(window), c->native)) {
        releaseCurrent();
        return FALSE;
    }
    table().current = context;
    return TRUE;
}

BOOL wglDeleteContext(HGLRC context) {
    auto it = table().contexts.find(context);
    if (it == table().contexts.end()) {
        return FALSE;
    }
    if (table().current == context) {
        releaseCurrent();
    }
    backend().deleteContext(it->second->native);
    table().contexts.erase(it);
    return TRUE;
}

BOOL SwapBuffers(HDC dc) {
    HWND window = glWindow(dc);
    if (window == nullptr) {
        return FALSE;
    }
    backend().swapBuffers(nativeIdOf(window));
    return TRUE;
}
