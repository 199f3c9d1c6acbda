// The system part of platform/testing.h: stand-in modules, the Windows 9x platform id, the raw
// command line, and read-back of the state that the program sets through the system calls.
#include "platform/testing.h"

#include "platform/core/core_testing.h"

#include <map>

namespace headless {
namespace {

struct StandIns {
    std::function<BOOL(HWND)> verify;
    std::vector<HWND> verifyCalls;
    std::vector<MprCall> mprCalls;
    HIMC initialContext = nullptr;
    std::map<HWND, HIMC> contexts;
    std::vector<ImmCall> immCalls;
};

StandIns& standIns() {
    static StandIns s;
    return s;
}

// Exports are stored as FARPROC, which the caller casts back to the real signature; the detour
// through void(*)() is the portable way to convert between function pointer types.
template <typename F>
FARPROC exportOf(F* function) {
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

BOOL WINAPI verifyScreenSavePwd(HWND window) {
    StandIns& s = standIns();
    s.verifyCalls.push_back(window);
    // A copy: the callback may install another stand-in while it runs.
    std::function<BOOL(HWND)> verify = s.verify;
    return verify ? verify(window) : FALSE;
}

DWORD WINAPI pwdChangePasswordA(LPCSTR provider, HWND parent, DWORD reserved1, DWORD reserved2) {
    standIns().mprCalls.push_back(
        MprCall{provider != nullptr ? provider : "", parent, reserved1, reserved2});
    return 0;
}

HIMC WINAPI immAssociateContext(HWND window, HIMC context) {
    StandIns& s = standIns();
    auto it = s.contexts.find(window);
    HIMC previous = it != s.contexts.end() ? it->second : s.initialContext;
    s.contexts[window] = context;
    s.immCalls.push_back(ImmCall{window, context, previous});
    return previous;
}

} // namespace

void installPasswordCpl(std::function<BOOL(HWND)> verify) {
    standIns().verify = std::move(verify);
    core::registerModule("PASSWORD.CPL", {{"VerifyScreenSavePwd", exportOf(&verifyScreenSavePwd)}},
                         false);
}

void installPasswordCpl(BOOL answer) {
    installPasswordCpl([answer](HWND) { return answer; });
}

void installPasswordCplWithoutExport() {
    core::registerModule("PASSWORD.CPL", {}, false);
}

const std::vector<HWND>& passwordVerifyCalls() {
    return standIns().verifyCalls;
}

void installMpr() {
    core::registerModule("MPR.DLL", {{"PwdChangePasswordA", exportOf(&pwdChangePasswordA)}}, false);
}

const std::vector<MprCall>& mprCalls() {
    return standIns().mprCalls;
}

void installImm32(bool alreadyLoaded, HIMC initialContext) {
    StandIns& s = standIns();
    s.initialContext = initialContext;
    s.contexts.clear();
    core::registerModule("IMM32.DLL", {{"ImmAssociateContext", exportOf(&immAssociateContext)}},
                         alreadyLoaded);
}

const std::vector<ImmCall>& immCalls() {
    return standIns().immCalls;
}

int moduleRefCount(const char* name) {
    return core::moduleRefCount(name);
}

void removeModules() {
    core::clearModules();
    standIns() = StandIns();
}

void setWin9x(bool on) {
    core::setPlatformId(on ? VER_PLATFORM_WIN32_WINDOWS : VER_PLATFORM_WIN32_NT);
}

void setCommandLine(const char* line) {
    core::setRawCommandLine(line);
}

bool screenSaverRunning() {
    return core::screenSaverRunning();
}

int screenSaverRunningCalls() {
    return core::screenSaverRunningCalls();
}

std::vector<PALETTEENTRY> paletteEntries(HPALETTE palette) {
    return core::paletteEntries(palette);
}

HPALETTE selectedPalette(HDC dc) {
    return core::selectedPalette(dc);
}

PixelFormatRequests pixelFormatRequests(HWND hwnd) {
    const core::PixelFormatRequests r = core::pixelFormatRequests(hwnd);
    return PixelFormatRequests{r.chosen, r.set};
}

void resetSystem() {
    removeModules();
    core::resetSystemInfo();
    core::resetGraphics();
    resetPixelFormats();
}

} // namespace headless
