/*
 * Gives each host test an empty settings folder, a reset headless system and program state at its
 * start values, then helpers to make windows, feed the queue and move the virtual clock. SetUp has
 * to run before the helpers, since the windows are created with the hostState.appInstance that
 * resetSaverState fills in. Delayed actions go through state shared at file level: schedule stores
 * an action and starts a timer on a small helper window, whose procedure runs the action and posts
 * its message to the saver window. Settings are read and written through the registry calls, so
 * tests see the same store as the code they exercise.
 */
#include "tests/host/host_fixture.h"

#include "host/dismissal.h"
#include "host/host_state.h"
#include "host/saver_window.h"
#include "tests/support/program_state.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* settingsKey = "Software\\Nimbrel\\ScreenSavers\\Zephyls";
constexpr UINT_PTR scheduleTimerId = 0x5EED;

struct Scheduled {
    UINT message;
    WPARAM wParam;
    std::function<void()> during;
};
// Entries are only appended until resetWindowing clears them all, because a timer finds its action
// by position. Erasing a single entry would make later timers run the wrong action.
std::vector<Scheduled> scheduled;
HWND scheduler = nullptr;

LRESULT CALLBACK plainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(w, m, wp, lp);
}

// The scheduler's window: each of its timers runs one scheduled action, once.
LRESULT CALLBACK schedulerProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Accepts only ids that map to a stored action: with two entries these are 0x5EED and 0x5EEE.
    // Other timers take the default path.
    if (m == WM_TIMER && wp >= scheduleTimerId && wp < scheduleTimerId + scheduled.size()) {
        // A Win32 timer repeats until it is killed. Killing it before the action also keeps it
        // from firing again if the action dispatches messages itself.
        KillTimer(w, wp);
        Scheduled& s = scheduled[wp - scheduleTimerId];
        if (s.during) {
            s.during();
        }
        // The saver window is looked up when the timer fires, so an action may be scheduled before
        // that window exists.
        PostMessageA(hostState.saverWindow, s.message, s.wParam, 0);
        return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

void registerClass(const char* name, WNDPROC proc, UINT style) {
    WNDCLASSA wc = {};
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    RegisterClassA(&wc); // registering a name again fails, which keeps the first
}

// Creates the key when it is absent, so reading a setting also leaves its key behind. The caller
// closes the handle.
HKEY openKey(const char* path) {
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

} // namespace

void HostTest::SetUp() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zephyls-host-" + std::to_string(getpid()) + "-" + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    configHome = dir.string();
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    headless::resetSystem();
    headless::resetDialogs();
    resetWindowing();
}

void HostTest::TearDown() {
    headless::useHeadlessBackend();
    // With an error code the removal reports failure instead of throwing out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(configHome, ignored);
}

void HostTest::resetWindowing() {
    headless::useHeadlessBackend();
    // A null handle makes the next schedule call register the class and create the helper window
    // again.
    scheduler = nullptr;
    scheduled.clear();
    resetSaverState();
}

void HostTest::resetSaverState() {
    testsupport::resetProgramState();
    // The saver's entry sets it first.
    hostState.appInstance = GetModuleHandleA(nullptr);
}

HWND HostTest::makeWindow(const char* className, const char* title, HWND parent) {
    registerClass(className, plainProc, CS_OWNDC);
    const DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
    return CreateWindowExA(0, className, title, style, 0, 0, 320, 240, parent, nullptr,
                           hostState.appInstance, nullptr);
}

HWND HostTest::makeRulesWindow() {
    registerClass("DismissalRulesTest", defaultSaverProc, 0);
    HWND w = CreateWindowExA(0, "DismissalRulesTest", "Screen Saver", WS_POPUP, 0, 0, 100, 100,
                             nullptr, nullptr, hostState.appInstance, nullptr);
    // Drains whatever creation queued and discards leftover closes, so that a test counts only the
    // closes it causes.
    pumpQueued();
    takeCloses(w);
    return w;
}

HWND HostTest::makeHostWindow(HWND parent) {
    registerClass("HostChainTest", hostWindowProc, CS_OWNDC | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    if (parent != nullptr) {
        RECT client = {0, 0, 0, 0};
        GetClientRect(parent, &client);
        return CreateWindowExA(0, "HostChainTest", "Preview",
                               WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                               client.bottom, parent, nullptr, hostState.appInstance, nullptr);
    }
    HDC screen = GetDC(nullptr);
    RECT box = {0, 0, 0, 0};
    // The box supplies the corner as well as the extent, hence the subtractions below: from -1280
    // to 1920 the width is 3200.
    GetClipBox(screen, &box);
    ReleaseDC(nullptr, screen);
    return CreateWindowExA(WS_EX_TOPMOST, "HostChainTest", "Screen Saver",
                           WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, box.left,
                           box.top, box.right - box.left, box.bottom - box.top, nullptr, nullptr,
                           hostState.appInstance, nullptr);
}

HWND HostTest::makePreviewParent() {
    return makeWindow("PreviewParentTest", "", nullptr);
}

void HostTest::schedule(uint32_t ms, UINT message, WPARAM wParam, std::function<void()> during) {
    if (scheduler == nullptr) {
        registerClass("SchedulerTest", schedulerProc, 0);
        scheduler = CreateWindowExA(0, "SchedulerTest", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                    hostState.appInstance, nullptr);
    }
    // The entry is stored before its timer starts, so its index is size - 1: the first action gets
    // id 0x5EED, the second 0x5EEE.
    scheduled.push_back({message, wParam, std::move(during)});
    SetTimer(scheduler, scheduleTimerId + scheduled.size() - 1, ms, nullptr);
}

int HostTest::takeCloses(HWND window) {
    int count = 0;
    MSG m;
    // Closes are removed without being dispatched, so counting them cannot destroy the window.
    while (PeekMessageA(&m, window, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
        ++count;
    }
    return count;
}

int HostTest::pumpQueued() {
    return headless::pumpQueued();
}

bool HostTest::cursorHidden() {
    // SetCursor returns the previous handle, so the cursor is read by replacing it and is put back
    // at once.
    HCURSOR current = SetCursor(nullptr);
    SetCursor(current);
    return current == nullptr;
}

// Any handle but none shows a cursor; this one stands for the arrow.
void HostTest::showCursor() {
    SetCursor(reinterpret_cast<HCURSOR>(uintptr_t{0xA770}));
}

void HostTest::setCursorPos(LONG x, LONG y) {
    headless::setCursorPos(x, y);
}

void HostTest::advanceClock(uint32_t ms) {
    headless::advance(ms);
}

void HostTest::setTickCount(uint32_t ticks) {
    // Unsigned subtraction gives the distance even across the wrap: from 0xFFFFFFFE to 5 it is 7
    // ms.
    headless::advance(ticks - headless::now());
}

void HostTest::storePasswordValue(DWORD type, const void* data, DWORD size) {
    HKEY key = openKey("Control Panel\\Desktop");
    if (type != REG_NONE) {
        RegSetValueExA(key, "ScreenSaveUsePassword", 0, type, static_cast<const BYTE*>(data), size);
    }
    RegCloseKey(key);
}

void HostTest::storePasswordFlag(DWORD flag) {
    storePasswordValue(REG_DWORD, &flag, sizeof flag);
}

void HostTest::storeSetting(const char* name, DWORD value) {
    HKEY key = openKey(settingsKey);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

long long HostTest::storedSetting(const char* name) {
    HKEY key = openKey(settingsKey);
    DWORD value = 0;
    // On input this is the room in the buffer, so a stored value longer than 4 bytes fails the
    // read and yields -1.
    DWORD size = sizeof value;
    const LSTATUS status =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // The wider return type keeps -1 apart from every DWORD, 0xFFFFFFFF included.
    return status == ERROR_SUCCESS ? static_cast<long long>(value) : -1;
}
