// The fixture of the host tests: the headless backend, the host's state at its start values, the
// settings store in a temporary folder, and helpers that make windows and drive the queue.
#pragma once

#include "host/host_state.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

class HostTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The program's process-wide values back to their start (the instance as the entry sets it).
    static void resetSaverState();
    // No windows, classes, timers or scheduled actions, and the saver state at its start.
    static void resetWindowing();

    // A plain top-level (or child) window of a class of this name, DefWindowProcA behind it.
    static HWND makeWindow(const char* className, const char* title, HWND parent);
    // A top-level window whose procedure is defaultSaverProc: the end of the saver's chain.
    static HWND makeRulesWindow();
    // A window of a class whose procedure is hostWindowProc, placed as runSaver places the saver
    // window (inside parent in preview, else over the screen); its creation runs the real chain.
    static HWND makeHostWindow(HWND parent);
    // A parent for previews: its client area is 320 x 240.
    static HWND makePreviewParent();
    // After `ms` on the virtual clock, while a saver loop runs: calls `during`, then posts the
    // message to the saver window.
    static void schedule(uint32_t ms, UINT message, WPARAM wParam,
                         std::function<void()> during = {});

    // Removes and counts the WM_CLOSE messages queued for a window.
    static int takeCloses(HWND window);
    // Dispatches everything queued (no waiting); returns how many messages ran.
    static int pumpQueued();
    // True when the cursor is hidden over the layer's windows.
    static bool cursorHidden();
    // Shows a cursor, so that a later SetCursor(none) can be seen.
    static void showCursor();

    static void setCursorPos(LONG x, LONG y);
    static void advanceClock(uint32_t ms);
    // Moves the virtual clock on until GetTickCount reads this value (it may wrap on the way).
    static void setTickCount(uint32_t ticks);

    // Writes "ScreenSaveUsePassword" under "Control Panel\Desktop"; REG_NONE deletes nothing and
    // writes nothing, leaving the key without the value.
    static void storePasswordValue(DWORD type, const void* data, DWORD size);
    static void storePasswordFlag(DWORD flag);
    // One of the saver's settings in the store, written or read as a REG_DWORD; -1 when absent.
    static void storeSetting(const char* name, DWORD value);
    static long long storedSetting(const char* name);

    std::string configHome;
};
