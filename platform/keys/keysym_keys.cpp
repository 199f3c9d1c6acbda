// The keysym-to-virtual-key table of the X11 and Wayland backends: X11 and xkbcommon number key
// symbols alike, so one table serves both.
#include "platform/keys/keysym_keys.h"

#include <X11/keysym.h>

namespace keys {
namespace {

// Win32 virtual-key codes that program code does not name, so win32.h does not declare them.
constexpr UINT vkNone = 0xFF;
constexpr UINT vkPause = 0x13;
constexpr UINT vkCapital = 0x14;
constexpr UINT vkPrior = 0x21;
constexpr UINT vkNext = 0x22;
constexpr UINT vkEnd = 0x23;
constexpr UINT vkHome = 0x24;
constexpr UINT vkSnapshot = 0x2C;
constexpr UINT vkInsert = 0x2D;
constexpr UINT vkLWin = 0x5B;
constexpr UINT vkRWin = 0x5C;
constexpr UINT vkApps = 0x5D;
// The base for the keypad digits, which follow it in order up to 0x69.
constexpr UINT vkNumpad0 = 0x60;
constexpr UINT vkMultiply = 0x6A;
constexpr UINT vkAdd = 0x6B;
constexpr UINT vkSubtract = 0x6D;
constexpr UINT vkDecimal = 0x6E;
constexpr UINT vkDivide = 0x6F;
constexpr UINT vkNumLock = 0x90;
constexpr UINT vkScroll = 0x91;
// Win32 has virtual keys for F1 to F24, while X11 goes on to F35; the higher ones fall through to
// vkNone.
constexpr int functionKeys = 24;

struct SymbolKey {
    uint32_t sym;
    UINT vk;
};

// Holds the symbols that no run of consecutive codes covers. Several symbols may share a key, as
// left and right Shift do, but each symbol appears once, so the order of the rows does not matter.
constexpr SymbolKey symbolKeys[] = {
    {XK_Return, VK_RETURN},
    {XK_KP_Enter, VK_RETURN},
    {XK_Escape, VK_ESCAPE},
    {XK_Tab, VK_TAB},
    {XK_ISO_Left_Tab, VK_TAB},
    {XK_space, VK_SPACE},
    {XK_BackSpace, VK_BACK},
    {XK_Delete, VK_DELETE},
    {XK_KP_Delete, VK_DELETE},
    {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_KP_Left, VK_LEFT},
    {XK_KP_Up, VK_UP},
    {XK_KP_Right, VK_RIGHT},
    {XK_KP_Down, VK_DOWN},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},
    {XK_Super_L, vkLWin},
    {XK_Super_R, vkRWin},
    {XK_Menu, vkApps},
    {XK_Pause, vkPause},
    {XK_Caps_Lock, vkCapital},
    {XK_Prior, vkPrior},
    {XK_Next, vkNext},
    {XK_End, vkEnd},
    {XK_Home, vkHome},
    {XK_Print, vkSnapshot},
    {XK_Insert, vkInsert},
    {XK_KP_Multiply, vkMultiply},
    {XK_KP_Add, vkAdd},
    {XK_KP_Subtract, vkSubtract},
    {XK_KP_Decimal, vkDecimal},
    {XK_KP_Divide, vkDivide},
    {XK_Num_Lock, vkNumLock},
    {XK_Scroll_Lock, vkScroll},
    {XK_semicolon, 0xBA},
    {XK_equal, 0xBB},
    {XK_comma, 0xBC},
    {XK_minus, 0xBD},
    {XK_period, 0xBE},
    {XK_slash, 0xBF},
    {XK_grave, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},
};

} // namespace

// Ranges whose codes run in step on both sides are computed by offset; the rest is searched in
// symbolKeys.
UINT virtualKeyOfKeysym(uint32_t sym) {
    if (sym >= XK_a && sym <= XK_z) {
        // A virtual key names the key, not the character, so both cases give the capital's code:
        // XK_c and XK_C both become 'A' + 2, which is 'C'.
        return 'A' + static_cast<UINT>(sym - XK_a);
    }
    if (sym >= XK_A && sym <= XK_Z) {
        return 'A' + static_cast<UINT>(sym - XK_A);
    }
    if (sym >= XK_0 && sym <= XK_9) {
        return '0' + static_cast<UINT>(sym - XK_0);
    }
    if (sym >= XK_KP_0 && sym <= XK_KP_9) {
        // XK_KP_7 becomes 0x60 + 7 = 0x67, distinct from the '7' of the main row.
        return vkNumpad0 + static_cast<UINT>(sym - XK_KP_0);
    }
    // The upper bound is exclusive: XK_F24 is the last one accepted, and XK_F5 becomes VK_F1 + 4.
    if (sym >= XK_F1 && sym < XK_F1 + functionKeys) {
        return VK_F1 + static_cast<UINT>(sym - XK_F1);
    }
    // A linear search is enough for a table this short, and the first match is the only one.
    for (const SymbolKey& key : symbolKeys) {
        if (key.sym == sym) {
            return key.vk;
        }
    }
    // Every key still arrives as a key press, so that any key can end a saver.
    return vkNone;
}

} // namespace keys
