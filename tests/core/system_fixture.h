// The fixture of the system tests: the headless backend from a clean start, and plain windows.
#pragma once

#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>

class SystemFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        headless::useHeadlessBackend();
        headless::resetSystem();
    }
    void TearDown() override {
        headless::resetSystem();
        headless::useHeadlessBackend();
    }

    // A hidden top-level window of a class with this style, its client area width x height.
    static HWND createWindow(UINT classStyle, int width, int height) {
        std::string name = "SystemTest" + std::to_string(classStyle);
        WNDCLASSA wc{};
        wc.style = classStyle;
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = name.c_str();
        RegisterClassA(&wc); // a second registration fails and keeps the first
        HWND hwnd = CreateWindowExA(0, name.c_str(), "", WS_POPUP, 0, 0, width, height, nullptr,
                                    nullptr, GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(hwnd, nullptr);
        return hwnd;
    }
};
