// The command line: the program name split off a raw line, the handle reader, and every switch
// with its exit code.
#include "host/entry.h"
#include "host/host_state.h"

#include "host/saver_window.h"
#include "tests/host/host_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// These tests call the saver's entry functions with raw text: skipProgramName, parseWindowHandle
// and, for the switches, saverMain. Window ids go into the command lines as decimal text, made
// from windows the test has just created. The exit code alone does not tell which mode ran, so the
// tests also look at a side effect: the foreground window, the line on stderr, the parent of the
// saver window, the owner of the dialog or the recorded password call. saverMain returns 0 for a
// saver, preview or password change that ran, 1 for a dialog closed by its close box, and -1 for
// what could not run.
class EntryTest : public HostTest {};

TEST_F(EntryTest, TheProgramNameAndTheBlanksBehindItAreSplitOff) {
    struct Case {
        const char* raw;
        const char* rest;
    };
    // A quoted name ends at its closing quote even with no blank behind it; an unquoted one ends
    // at the first blank. Control characters such as tab and 0x01 count as blanks. Bytes above
    // 0x7f must not: taken as negative chars they would compare below the space, and
    // "z\xc3\xa9phyls /s" would leave "phyls /s". A lone "/s" is itself the program name, while
    // the blank before " /s" makes the name empty.
    const Case cases[] = {
        {"zephyls /s", "/s"},
        {"zephyls", ""},
        {"zephyls    ", ""},
        {"\"C:\\Program Files\\Zephyls\\zephyls.scr\" /p 123", "/p 123"},
        {"\"C:\\Program Files\\z.scr\"/s", "/s"},
        {"\"no closing quote /s", ""},
        {"\"\" /c", "/c"},
        {"zephyls\t\t/s", "/s"},
        {"zephyls \t\x01 /s", "/s"},
        {"\"z.scr\"!/s", "!/s"}, // '!', one past the blank, is no separator
        {"/s", ""},
        {" /s", "/s"},
        {"", ""},
        {"z\xc3\xa9phyls /s", "/s"},
        {"\"z\xc3\xa9 \xe2\x82\xac\" /s", "/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        headless::setCommandLine(c.raw);
        EXPECT_STREQ(skipProgramName(GetCommandLineA()), c.rest);
    }
}

TEST_F(EntryTest, AWindowHandleIsTheLeadingDecimalDigitsWrappingModulo2To32) {
    struct Case {
        const char* text;
        uint32_t handle;
    };
    // Reading stops at the first character that is not a digit, and a leading blank or sign gives
    // 0. 4294967419 is 2^32 + 123 and 18446744073709551739 is 2^64 + 123, so both wrap to 123; the
    // second does not fit in 64 bits either.
    const Case cases[] = {
        {"123", 123},
        {"123 456", 123},
        {"0042x", 42},
        {"", 0},
        {":123", 0},
        {"-5", 0},
        {" 7", 0},
        {"4294967295", 4294967295u},
        {"4294967296", 0},
        {"4294967419", 123},
        {"18446744073709551739", 123},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reinterpret_cast<UINT_PTR>(parseWindowHandle(c.text)), c.handle);
    }
}

// The full-screen switches: a running full-screen saver makes each of them return 0 at once and
// come to the front, which shows that the switch started the full-screen mode.
TEST_F(EntryTest, FullScreenSwitchesInEveryFormReturnZero) {
    HWND running =
        headless::createForeignWindow("WindowsScreenSaverClass", "Screen Saver", 1280, 720);
    HWND other = makeWindow("Other", "", nullptr);
    const std::string handle = std::to_string(reinterpret_cast<UINT_PTR>(other));
    // Slashes, dashes and spaces before the letter are skipped in any mix, case does not matter,
    // and what follows the s is ignored, even a window handle.
    const std::vector<std::string> texts = {"/s",  "-s",    "s",    "/S",          " /s",
                                            "--s", "/-/ s", "/scr", "/s " + handle};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Puts another window in front again, or the check below could pass on what the previous
        // round left.
        SetForegroundWindow(other);
        EXPECT_EQ(saverMain(GetModuleHandleA(nullptr), text.c_str()), 0);
        EXPECT_EQ(GetForegroundWindow(), running);
    }
}

// On Linux every switch that cannot run also prints one line: what was wrong, then the usage.
TEST_F(EntryTest, SwitchesThatCannotRunReturnMinusOneWithOneLineAndTheUsage) {
    HWND other = makeWindow("Other", "", nullptr);
    // A well-formed number that belongs to no window, to reach the message about the display and
    // not the one about a missing id.
    const std::string window = std::to_string(reinterpret_cast<UINT_PTR>(other) + 1000);
    struct Case {
        std::string text;
        std::string says;
    };
    // Only spaces are skipped before the letter, not tabs, so "/\ts" is unknown. Bytes outside
    // printable ASCII are shown as \x and two hex digits, which keeps the message readable on one
    // line: a tab becomes \x09.
    const Case cases[] = {
        {"/x", "unknown switch \"/x\""},
        {"x", "unknown switch \"x\""},
        {"/\ts", "unknown switch \"/\\x09s\""},
        {"\t/s", "unknown switch \"\\x09/s\""},
        {"1", "unknown switch \"1\""},
        {"?", "unknown switch \"?\""},
        {"/\xe9", "unknown switch \"/\\xe9\""},
        {"\x80", "unknown switch \"\\x80\""},
        {"/ /\t", "unknown switch \"/ /\\x09\""},
        {"--help", "unknown switch \"--help\""},
        {"-root", "unknown switch \"-root\" (the XScreenSaver hack"},
        {"/a", "/a changes the screen-saver password of Windows 9x"},
        {"/p", "/p needs the decimal id of an X window"},
        {"/p 0", "/p needs the decimal id of an X window"},
        {"/p:5", "/p needs the decimal id of an X window"},
        {"/p " + window, "/p " + window + ": the display has no window " + window + ";"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(saverMain(GetModuleHandleA(nullptr), c.text.c_str()), -1);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(printed.rfind("zephyls: " + c.says, 0), 0u) << printed;
        EXPECT_NE(printed.find("; usage: zephyls [/s | /p <window id> | /c[:<window id>]]\n"),
                  std::string::npos)
            << printed;
        // The first newline is also the last character, so exactly one line was printed.
        EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
    }
}

TEST_F(EntryTest, PreviewSwitchesRunInTheGivenWindowOrReturnMinusOne) {
    struct Case {
        const char* prefix; // the handle of the parent follows
        const char* suffix;
        int exitCode;
        bool runs;
    };
    // The number may follow the letter directly or after spaces, but not after a tab or a colon;
    // /l acts like /p, and text behind the number is ignored.
    const Case cases[] = {
        {"/p ", "", 0, true},   {"/p", "", 0, true},     {"/P   ", "", 0, true},
        {"/l ", "", 0, true},   {"-L", "", 0, true},     {"/p ", " /s", 0, true},
        {"/p:", "", -1, false}, {"/p\t", "", -1, false}, {"/px", "", -1, false},
    };
    for (const Case& c : cases) {
        // The parent has to be made after the reset, so its handle is not known until then; that
        // is why the table holds only the text around it.
        resetWindowing();
        HWND parent = makePreviewParent();
        std::string text =
            std::string(c.prefix) + std::to_string(reinterpret_cast<UINT_PTR>(parent)) + c.suffix;
        SCOPED_TRACE(text);
        HWND ranIn = nullptr;
        // Set up before the call, because saverMain returns only when the preview is over. The
        // callback notes the parent while the saver window still exists; ranIn staying null shows
        // that no preview ran.
        schedule(100, WM_CLOSE, 0, [&] { ranIn = GetParent(hostState.saverWindow); });
        EXPECT_EQ(saverMain(GetModuleHandleA(nullptr), text.c_str()), c.exitCode);
        EXPECT_EQ(ranIn, c.runs ? parent : nullptr);
    }
}

TEST_F(EntryTest, APreviewHandleThatWrapsIsTestedAsTheWrappedValue) {
    HWND parent = makePreviewParent();
    // The sum is made in 64 bits so that it keeps the extra 2^32: a handle of 5 would be passed as
    // 4294967301 and read back as 5.
    const uint64_t wrapped = reinterpret_cast<UINT_PTR>(parent) + (uint64_t{1} << 32);
    HWND ranIn = nullptr;
    schedule(100, WM_CLOSE, 0, [&] { ranIn = GetParent(hostState.saverWindow); });
    EXPECT_EQ(saverMain(GetModuleHandleA(nullptr), ("/p " + std::to_string(wrapped)).c_str()), 0);
    EXPECT_EQ(ranIn, parent);
}

TEST_F(EntryTest, APreviewWithoutAUsableWindowReturnsMinusOne) {
    // 4294967296 wraps to 0 and so counts as no window, like "/p 0"; 536870911 is a nonzero id
    // that names no window here.
    for (const char* text : {"/p", "/p ", "/p 0", "/p 000", "/l 536870911", "/p 4294967296"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(saverMain(GetModuleHandleA(nullptr), text), -1);
        EXPECT_EQ(hostState.saverWindow, nullptr);
    }
}

// Only /c:<window> names the owner; every other form of /c falls back to the foreground window,
// and no switch at all has no owner.
TEST_F(EntryTest, ConfigurationSwitchesShowTheDialogUnderTheirOwnerAndReturnItsResult) {
    HWND owner = makeWindow("Owner", "", nullptr);
    HWND foreground = makeWindow("Foreground", "", nullptr);
    const UINT_PTR id = reinterpret_cast<UINT_PTR>(owner);
    const std::string h = std::to_string(id);
    const std::string wrapped = std::to_string(id + (uint64_t{1} << 32));
    struct Case {
        std::string text;
        HWND owner;
    };
    // The digits must start right behind the colon: "/c: " followed by a handle reads as 0 and
    // falls back. A 9 put before the handle makes a different id with no window, which falls back
    // as well.
    const Case cases[] = {
        {"", nullptr},
        {"   ", nullptr},
        {"/c", foreground},
        {"/C", foreground},
        {"- c", foreground},
        {"/c " + h, foreground},
        {"/c:" + h, owner},
        {"/C:" + h + " /s", owner},
        {"/c:" + h + "x", owner},
        {"/c:" + wrapped, owner},
        {"/c:", foreground},
        {"/c:0", foreground},
        {"/cx", foreground},
        {"/c:536870911", foreground},
        {"/c:9" + h, foreground},
        {"/c: " + h, foreground},
    };
    int shown = 0;
    HWND shownUnder = nullptr;
    // Closes each dialog as soon as it is idle, so that saverMain can return; the owner has to be
    // read before that, while the dialog is still open.
    headless::onDialogIdle([&](HWND) {
        ++shown;
        shownUnder = headless::dialogOwner();
        headless::pressDialogCloseBox();
    });
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        SetForegroundWindow(foreground);
        const int before = shown;
        // A marker that no row expects. Without it, a dialog that never appeared could pass the
        // rows whose owner is nullptr.
        shownUnder = reinterpret_cast<HWND>(uintptr_t{1});
        EXPECT_EQ(saverMain(GetModuleHandleA(nullptr), c.text.c_str()), 1);
        EXPECT_EQ(shown, before + 1);
        EXPECT_EQ(shownUnder, c.owner);
    }
    // When the dialog cannot be built, saverMain must return -1 and not the 1 of a closed dialog.
    headless::failDialogViews(true);
    EXPECT_EQ(saverMain(GetModuleHandleA(nullptr), "/c"), -1);
    headless::failDialogViews(false);
}

TEST_F(EntryTest, ThePasswordChangeTakesItsParentOrTheForegroundWindowOnWindows9x) {
    headless::installMpr();
    HWND owner = makeWindow("Owner", "", nullptr);
    HWND foreground = makeWindow("Foreground", "", nullptr);
    const std::string h = std::to_string(reinterpret_cast<UINT_PTR>(owner));
    struct Case {
        std::string text;
        bool win9x;
        int exitCode;
        HWND parent; // nullptr: no password change is run
    };
    // Unlike /c, /a takes its handle directly or after spaces, and a colon makes it fall back to
    // the foreground window. An id without a window falls back too. Off Windows 9x the switch is
    // refused.
    const Case cases[] = {
        {"/a " + h, true, 0, owner},     {"/a" + h, true, 0, owner},
        {"/A   " + h, true, 0, owner},   {"/a:" + h, true, 0, foreground},
        {"/a", true, 0, foreground},     {"/a 536870911", true, 0, foreground},
        {"/a " + h, false, -1, nullptr},
    };
    // The recorded calls add up over the rows, so this is the total expected so far and not a
    // count for one row.
    size_t calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        headless::setWin9x(c.win9x);
        SetForegroundWindow(foreground);
        EXPECT_EQ(saverMain(GetModuleHandleA(nullptr), c.text.c_str()), c.exitCode);
        // saverMain has to find out the platform anew on each call; the last row switches it from
        // true back to false.
        EXPECT_EQ(hostState.isWin9x, c.win9x);
        if (c.parent != nullptr) {
            ++calls;
            // Must stop the test on a mismatch, since back() on an empty list is undefined.
            ASSERT_EQ(headless::mprCalls().size(), calls);
            EXPECT_EQ(headless::mprCalls().back().parent, c.parent);
        }
        // Also covers the refused row, where the total must not have grown.
        EXPECT_EQ(headless::mprCalls().size(), calls);
    }
}

} // namespace
