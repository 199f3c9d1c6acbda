// The fixture of the layer suite: a window class whose procedure records every message and lets a
// test answer chosen messages, and helpers to read the record.
#pragma once

#include "tests/core/suite_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

struct Received {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

class LayerTest : public ::testing::Test {
  public:
    using Handler = std::function<LRESULT(HWND, WPARAM, LPARAM)>;
    static std::vector<Received>& received();

  protected:
    void SetUp() override;
    void TearDown() override;

    // A window of the recording class ("LayerTestClass"; `brush` and `cursor` as the class's).
    static HWND makeWindow(DWORD style, HWND parent = nullptr, int width = 200, int height = 100);
    // Answers `message` for every window instead of DefWindowProcA.
    static void on(UINT message, Handler handler);
    // The recorded messages among `only`, in order, as (window, message) pairs.
    static std::vector<std::pair<HWND, UINT>> sequence(std::initializer_list<UINT> only);
    // Takes everything retrievable now and dispatches it; the messages taken, in order.
    static std::vector<MSG> drain();

    static const char* const className;
    static HBRUSH classBrush;
    static HCURSOR classCursor;
};
