// A headless dialog test: a private settings store and a script of steps that run one at a time
// while the innermost dialog waits.
#pragma once

#include "platform/testing.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class DialogTest : public ::testing::Test {
  protected:
    using Step = std::function<void(HWND dialog)>;

    void SetUp() override;
    void TearDown() override;

    // Runs a dialog of the executable's resources. Each step runs at one idle moment of whatever
    // dialog is innermost then; after the last one the headless view presses the close box.
    INT_PTR runDialog(int templateId, DLGPROC proc, std::vector<Step> steps, LPARAM param = 0,
                      HWND owner = nullptr);

    // The store's value under the settings key, or nothing.
    std::optional<int32_t> storedValue(const char* name) const;
    void storeValue(const char* name, int32_t value) const;
    bool storeHasKey() const;

    std::string root;
};
