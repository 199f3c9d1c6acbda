// The configuration dialog: template 2003 and configDialogProc.
//
// Every accepted entry is applied at once; the settings reach the store only through OK.
#include "config/config_dialog.h"

#include "config/settings_store.h"
#include "render/scene_setup.h"
#include "resources/resource_ids.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// One numeric field: its edit control, its up-down control, the setting it edits, the largest
// value it accepts (the smallest is minimumSetting) and the scene operation that follows every
// check.
struct NumericField {
    int edit;
    int spin;
    int32_t SceneSettings::*setting;
    int32_t maximum;
    void (*apply)();
};

const NumericField numericFields[] = {
    {IDC_NUM_ZEPHYLS, IDC_ZEPHYLS_SPIN, &SceneSettings::numZephyls, maximumCount, syncZephyls},
    {IDC_NUM_CHASERS, IDC_CHASERS_SPIN, &SceneSettings::numChasers, maximumCount, syncChasers},
    {IDC_DENSITY, IDC_DENSITY_SPIN, &SceneSettings::density, maximumDensity, buildStarfield},
};

void setNumber(HWND dialog, int id, int32_t value) {
    char text[80];
    std::snprintf(text, sizeof text, "%d", value);
    SetDlgItemTextA(dialog, id, text);
}

// Reads the field (cut to nine characters), and puts the current value back when the text is not
// a number in range. Writing it back re-enters this procedure through the field's notifications,
// which accept the current value; so the rule always ends.
void checkField(HWND dialog, const NumericField& field) {
    char text[80];
    GetDlgItemTextA(dialog, field.edit, text, 10);
    int32_t value = std::atoi(text);
    int32_t& setting = sceneState.sceneSettings.*field.setting;
    if (value < minimumSetting || value > field.maximum) {
        // The current value is in range whenever the store did its part; were it not, writing it
        // back would be rejected again and again, so it is brought into range first.
        value = std::clamp(setting, minimumSetting, field.maximum);
        setNumber(dialog, field.edit, value);
    }
    setting = value;
    field.apply();
}

void initDialog(HWND dialog) {
    InitCommonControls();
    loadSettings();
    // Any stored view mode is possible; the sum wraps as 32-bit arithmetic does, without
    // overflowing, and names no button of the group unless the mode is 0, 1 or 2.
    CheckRadioButton(dialog, IDC_CHASE, IDC_SNAPSHOT,
                     static_cast<int>(int64_t{IDC_CHASE} + sceneState.sceneSettings.viewMode));
    for (const NumericField& field : numericFields) {
        setNumber(dialog, field.edit, sceneState.sceneSettings.*field.setting);
    }
    for (const NumericField& field : numericFields) {
        SendDlgItemMessageA(dialog, field.spin, UDM_SETRANGE, 0,
                            MAKELONG(field.maximum, minimumSetting));
        SendDlgItemMessageA(dialog, field.spin, UDM_SETPOS, 0,
                            static_cast<LPARAM>(LOWORD(sceneState.sceneSettings.*field.setting)));
    }
}

void command(HWND dialog, int id) {
    switch (id) {
    case IDOK:
        saveSettings();
        EndDialog(dialog, 1);
        return;
    case IDCANCEL:
        EndDialog(dialog, 1);
        return;
    case IDC_ABOUT:
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_ABOUT), dialog,
                        aboutDialogProc, 0);
        return;
    case IDC_CHASE:
    case IDC_ROTATE:
    case IDC_SNAPSHOT:
        sceneState.sceneSettings.viewMode = id - IDC_CHASE;
        return;
    default:
        for (const NumericField& field : numericFields) {
            if (field.edit == id) {
                checkField(dialog, field);
            }
        }
        return;
    }
}

} // namespace

INT_PTR CALLBACK configDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
    case WM_INITDIALOG:
        initDialog(dialog);
        return TRUE;
    case WM_COMMAND:
        command(dialog, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}
