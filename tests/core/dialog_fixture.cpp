/*
 * Runs real modal dialogs without a screen by feeding them scripted steps, and reads or writes
 * settings through the registry calls. SetUp must point XDG_CONFIG_HOME at the new folder before a
 * test touches the store. runDialog blocks inside DialogBoxParamA while its idle handler works
 * through the script, and the handler is removed afterwards.
 */
#include "tests/core/dialog_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

constexpr const char* settingsKey = "Software\\Nimbrel\\ScreenSavers\\Zephyls";

} // namespace

void DialogTest::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "zephyls-dialog-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    headless::useHeadlessBackend();
    headless::resetSystem();
    headless::resetDialogs();
}

void DialogTest::TearDown() {
    headless::resetDialogs();
    headless::useHeadlessBackend();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

INT_PTR DialogTest::runDialog(int templateId, DLGPROC proc, std::vector<Step> steps, LPARAM param,
                              HWND owner) {
    auto script = std::make_shared<std::vector<Step>>(std::move(steps));
    auto next = std::make_shared<size_t>(0);
    // The handler and runDialog share the script and the counter, so the count can still be
    // checked after the dialog has ended. The step is copied and counted before it runs, since a
    // step may itself call runDialog, which installs its own handler.
    headless::onDialogIdle([script, next](HWND dialog) {
        if (*next < script->size()) {
            Step step = (*script)[(*next)++];
            step(dialog);
        }
    });
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId), owner,
                                     proc, param);
    EXPECT_EQ(*next, script->size()) << "the dialog ended before every step ran";
    headless::onDialogIdle(nullptr);
    return result;
}

// A missing key and a missing value both give nullopt, and so does data larger than four bytes,
// because the query then fails.
std::optional<int32_t> DialogTest::storedValue(const char* name) const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    int32_t value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    LSTATUS status =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// Creates the key when it is missing, so a test can store a value before any dialog has run.
void DialogTest::storeValue(const char* name, int32_t value) const {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, settingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

bool DialogTest::storeHasKey() const {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, settingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}
