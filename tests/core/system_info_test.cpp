// GetVersionExA, GetCommandLineA, CharNextA, SystemParametersInfoA and ExitProcess.
#include "platform/core/system_internal.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

// Checks the system information calls against state that a test sets through the headless layer:
// the Windows platform, the command line and the screen saver flag with its count of calls. The
// fixture resets that state before and after each test, so a platform or command line chosen in
// one cannot colour the next. Most checks feed a table of inputs through one call and compare the
// result. The exit test stands outside the fixture because it ends the process it runs in.
class SystemInfo : public ::testing::Test {
  protected:
    void SetUp() override { headless::resetSystem(); }
    void TearDown() override { headless::resetSystem(); }
};

// The major version follows the platform that setWin9x selects: 4 with the 9x id, 10 with the NT
// id.
TEST_F(SystemInfo, VersionReportsNtOrTheWindows9xIdOnRequest) {
    struct Case {
        bool win9x;
        DWORD platform;
    };
    for (Case c : {Case{false, VER_PLATFORM_WIN32_NT}, Case{true, VER_PLATFORM_WIN32_WINDOWS}}) {
        headless::setWin9x(c.win9x);
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = 148;
        ASSERT_TRUE(GetVersionExA(&info));
        EXPECT_EQ(info.dwPlatformId, c.platform);
        EXPECT_EQ(info.dwMajorVersion, c.win9x ? 4u : 10u);
    }
}

TEST_F(SystemInfo, VersionFailsOnAWrongSizeAndLeavesTheRecordAlone) {
    EXPECT_FALSE(GetVersionExA(nullptr));
    // 147 and 149 lie one byte on either side of the accepted 148, so the size has to match
    // exactly.
    for (DWORD size : {0u, 147u, 149u, 156u}) {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = size;
        // 99 is neither platform id, so finding it afterwards shows that the refused call wrote
        // nothing here.
        info.dwPlatformId = 99;
        EXPECT_FALSE(GetVersionExA(&info)) << size;
        EXPECT_EQ(info.dwPlatformId, 99u);
    }
}

TEST_F(SystemInfo, CharNextStepsOneUtf8SequenceAndNeverPastTheEnd) {
    struct Case {
        const char* text;
        int step;
    };
    const Case cases[] = {
        {"", 0},                     // at the end: stays
        {"ab", 1},                   // ASCII
        {"\xC3\xA9x", 2},            // é
        {"\xE2\x82\xAC!", 3},        // €
        {"\xF0\x9F\x98\x80.", 4},    // an emoji
        {"\xE2\x82", 2},             // cut short by the end of the string
        {"\xE2x", 1},                // cut short by an ASCII byte
        {"\x80\x80", 1},             // a stray continuation byte
        {"\xFF\x80", 1},             // never a lead byte
        {"\xC0\x80", 1},             // an overlong lead is a byte on its own
        {"\"C:\\a b\\z.scr\" /s", 1} // the quote that starts a program name
    };
    for (const Case& c : cases) {
        // EXPECT_EQ compares the two pointers, not the strings behind them, so a step of 0 means
        // the very same address.
        EXPECT_EQ(CharNextA(c.text), c.text + c.step) << testing::PrintToString(c.text);
    }
    EXPECT_EQ(CharNextA(nullptr), nullptr);

    // The characters take 1, 2, 3, 4 and 1 bytes. A wrong step would land inside a sequence and
    // change the count of 5, or jump over the terminator that ends the loop.
    const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
    int characters = 0;
    for (const char* p = text; *p != '\0'; p = CharNextA(p)) {
        ++characters;
    }
    EXPECT_EQ(characters, 5);
}

TEST_F(SystemInfo, CommandLineJoinsArgumentsAndQuotesAProgramNameWithBlanks) {
    struct Case {
        std::vector<std::string> argv;
        const char* line;
    };
    const Case cases[] = {
        {{"/usr/bin/zephyls", "/s"}, "/usr/bin/zephyls /s"},
        {{"zephyls"}, "zephyls"},
        {{"/opt/my savers/zephyls", "/p", "123"}, "\"/opt/my savers/zephyls\" /p 123"},
        {{"tab\there", "/c"}, "\"tab\there\" /c"},
        {{"", "/s"}, "\"\" /s"},
        {{"zephyls", "two words"}, "zephyls two words"}, // only the program name is quoted
    };
    for (const Case& c : cases) {
        // The argument array needs writable characters and the table is const, hence the copy. The
        // strings must stay unchanged in place while argv points into them.
        std::vector<std::string> storage = c.argv;
        std::vector<char*> argv;
        for (std::string& a : storage) {
            argv.push_back(a.data());
        }
        core::setCommandLine(static_cast<int>(argv.size()), argv.data());
        EXPECT_STREQ(GetCommandLineA(), c.line);
    }
}

TEST_F(SystemInfo, CommandLineCanBeSetVerbatimOrComesFromTheProcess) {
    // This setter takes a finished line, so quotes and the tab below come back exactly as given,
    // without the joining and quoting of core::setCommandLine.
    headless::setCommandLine("\"C:\\a b\\z.scr\" /s");
    EXPECT_STREQ(GetCommandLineA(), "\"C:\\a b\\z.scr\" /s");
    headless::setCommandLine("z.scr\t/p 5");
    EXPECT_STREQ(GetCommandLineA(), "z.scr\t/p 5");

    // After a reset the line comes from the running process, so this check depends on the test
    // executable having core_tests in its path or arguments.
    headless::resetSystem();
    EXPECT_NE(std::strstr(GetCommandLineA(), "core_tests"), nullptr) << GetCommandLineA();
}

TEST_F(SystemInfo, ScreenSaverRunningRecordsTheStateAndReturnsThePrevious) {
    UINT previous = 99;
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, &previous, 0));
    EXPECT_EQ(previous, 0u);
    EXPECT_TRUE(headless::screenSaverRunning());
    // The previous state is optional. This call repeats the state 1, is still counted, and leaves
    // 1 for the next call to report.
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 1, nullptr, 0));
    EXPECT_TRUE(SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, 0, &previous, 0));
    EXPECT_EQ(previous, 1u);
    EXPECT_FALSE(headless::screenSaverRunning());
    EXPECT_EQ(headless::screenSaverRunningCalls(), 3);

    EXPECT_FALSE(SystemParametersInfoA(0x0011, 1, &previous, 0)) << "an action not offered";
    EXPECT_EQ(headless::screenSaverRunningCalls(), 3);
}

TEST_F(SystemInfo, LoadIconFindsOnlyTheExecutablesIcons) {
    HINSTANCE self = GetModuleHandleA(nullptr);
    HICON icon = LoadIconA(self, MAKEINTRESOURCEA(IDI_ZEPHYLS));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconA(self, MAKEINTRESOURCEA(IDI_ZEPHYLS)), icon) << "one shared icon";
    EXPECT_EQ(LoadIconA(self, MAKEINTRESOURCEA(IDD_CONFIG)), nullptr) << "a dialog, not an icon";
    EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(IDI_ZEPHYLS)), nullptr) << "no system icons";
    EXPECT_EQ(LoadIconA(self, "ZEPHYLS"), nullptr) << "icons are named by number";
}

TEST(SystemInfoDeathTest, ExitProcessFlushesAndExitsWithTheCode) {
    // Mesa's worker threads may exist when the whole binary runs in one process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process. Full buffering holds the text back, so it reaches the
    // parent only if ExitProcess flushes stderr. The buffer is static because stdio may use it
    // until the process ends.
    EXPECT_EXIT(
        {
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::fputs("still buffered", stderr);
            ExitProcess(7);
        },
        testing::ExitedWithCode(7), "still buffered");
}

} // namespace
