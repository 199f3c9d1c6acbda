// The About box: its results, the colours of its links, and each link handed to the desktop's
// opener once per notification. A stand-in xdg-open first on PATH appends its argument to a file.
#include "scene/scene_state.h"
#include "tests/core/dialog_fixture.h"

#include "config/config_dialog.h"
#include "resources/resource_ids.h"
#include "scene/scene_settings.h"
#include "tests/support/program_state.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

constexpr const char* webLink = "https://www.nimbrel.org/zephyls/";
constexpr const char* mailLink = "mailto:zephyls@nimbrel.org";

class AboutDialogTest : public DialogTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the environment is changed and
        // restored while it is in place.
        DialogTest::SetUp();
        testsupport::resetProgramState();
        std::filesystem::create_directories(root + "/bin");
        const std::string opener = root + "/bin/xdg-open";
        // The temporary stream closes at the end of this statement, so the script is complete
        // before anything can run it. The quoted "$1" keeps the argument in one piece, and >> lets
        // several openers add to the same file.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$ZEPHYLS_TEST_OPENED\"\n";
        // A file made by ofstream has no execute permission, and a search along PATH would not run
        // it without one.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The value is copied before setenv() below, which may invalidate the pointer that
        // getenv() returned.
        savedPath = path != nullptr ? path : "";
        setenv("PATH", (root + "/bin:" + savedPath).c_str(), 1);
        log = root + "/opened.txt";
        // The script runs in a process of its own and learns the name of the log through the
        // environment it inherits.
        setenv("ZEPHYLS_TEST_OPENED", log.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("ZEPHYLS_TEST_OPENED");
        DialogTest::TearDown();
    }

    std::vector<std::string> openedLines() const {
        std::vector<std::string> lines;
        // Until the first opener has written, the file does not exist; getline() then fails at
        // once and the result is empty, which opened() takes as a count of 0.
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // What the openers wrote, once `count` of them have run (or five seconds have passed).
    std::vector<std::string> opened(size_t count) const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (openedLines().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The extra wait gives a surplus opener time to write its line too, so that a link opened
        // once too often shows up in the comparison.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return openedLines();
    }

    std::string savedPath;
    std::string log;
};

TEST_F(AboutDialogTest, ResultsOfOkEnterAndEsc) {
    // The expected results are the values of IDOK (1) and IDCANCEL (2): Enter counts as OK, and
    // both Esc and the close box count as Cancel.
    struct Case {
        const char* what;
        std::function<void()> act;
        INT_PTR result;
    } cases[] = {
        {"OK", [] { headless::clickDialogItem(IDOK); }, 1},
        {"Enter", [] { headless::pressDialogKey(VK_RETURN); }, 1},
        {"Esc", [] { headless::pressDialogKey(VK_ESCAPE); }, 2},
        {"the close box", [] { headless::pressDialogCloseBox(); }, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runDialog(IDD_ABOUT, aboutDialogProc, {[&c](HWND) { c.act(); }}), c.result)
            << c.what;
    }
}

TEST_F(AboutDialogTest, LinksAreBlueOnTheButtonFaceAndTheVersionHasTheDefaults) {
    runDialog(IDD_ABOUT, aboutDialogProc, {[](HWND) {
                  for (int id : {IDC_MAIL_LINK, IDC_WEB_LINK}) {
                      headless::DialogColors colors = headless::dialogItemColors(id);
                      EXPECT_TRUE(colors.custom) << id;
                      // 16711680 is 0xFF0000. A COLORREF has red in its lowest byte and blue in
                      // its third, so this is full blue.
                      EXPECT_EQ(colors.text, 16711680u) << id;
                      EXPECT_EQ(colors.background, GetSysColor(COLOR_BTNFACE)) << id;
                      EXPECT_EQ(colors.brush, GetSysColor(COLOR_BTNFACE)) << id;
                  }
                  // Id -1 is the one that static texts share; here it finds the version line,
                  // which must not get the colours of the links.
                  EXPECT_FALSE(headless::dialogItemColors(-1).custom);
                  EXPECT_EQ(headless::dialogItemText(-1), "Version 1.0");
              }});
}

TEST_F(AboutDialogTest, EachClickOpensTheLinkItShowsAndTheBoxStaysOpen) {
    std::string webText;
    std::string mailText;
    INT_PTR result = runDialog(IDD_ABOUT, aboutDialogProc,
                               {[&](HWND) {
                                    // The texts are read while the box is open and compared after
                                    // it has closed, when the items are gone.
                                    webText = headless::dialogItemText(IDC_WEB_LINK);
                                    mailText = headless::dialogItemText(IDC_MAIL_LINK);
                                    headless::clickDialogItem(IDC_WEB_LINK);
                                },
                                [](HWND dialog) {
                                    EXPECT_EQ(headless::activeDialog(), dialog);
                                    // A double click notifies twice, as a click and as a double
                                    // click, and each opens the link. With the single click on the
                                    // web link that makes three lines; the click on the static
                                    // text must add none.
                                    headless::doubleClickDialogItem(IDC_MAIL_LINK);
                                },
                                [](HWND) { headless::clickDialogItem(-1); },
                                [](HWND) { headless::clickDialogItem(IDOK); }});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(webText, webLink);
    EXPECT_EQ(mailText, mailLink);
    // The openers run side by side, so their lines may come in any order.
    std::vector<std::string> lines = opened(3);
    // Sorting puts the web link first, since "h" comes before "m", and that is the order of the
    // expected list.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, std::vector<std::string>({webLink, mailLink, mailLink}));
}

TEST_F(AboutDialogTest, OpenedFromTheConfigurationDialogWhichThenGoesOn) {
    INT_PTR result = runDialog(IDD_CONFIG, configDialogProc,
                               {[](HWND) { headless::clickDialogItem(IDC_ABOUT); },
                                [](HWND) {
                                    EXPECT_EQ(headless::dialogItemText(IDC_WEB_LINK), webLink);
                                    headless::doubleClickDialogItem(IDC_WEB_LINK);
                                    // Esc closes just the About box; the next step runs in the
                                    // configuration dialog again and finds its values unchanged.
                                    headless::pressDialogKey(VK_ESCAPE);
                                },
                                [](HWND) {
                                    EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "10");
                                    EXPECT_EQ(sceneState.sceneSettings.numZephyls, 10);
                                    headless::clickDialogItem(IDCANCEL);
                                }});
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(storeHasKey());
    EXPECT_EQ(opened(2), std::vector<std::string>({webLink, webLink}));
}

TEST_F(AboutDialogTest, ShellExecuteOpensOnlyWithTheOpenVerb) {
    // The HINSTANCE that ShellExecute returns is a number rather than a handle: above 32 means
    // success, 32 or less is an error code.
    auto code = [](HINSTANCE h) { return reinterpret_cast<uintptr_t>(h); };
    EXPECT_LE(code(ShellExecuteA(nullptr, "print", webLink, nullptr, nullptr, SW_SHOWNORMAL)), 32u);
    EXPECT_LE(code(ShellExecuteA(nullptr, "open", "", nullptr, nullptr, SW_SHOWNORMAL)), 32u);
    // A target that a shell would split or expand arrives as one argument, unchanged.
    const char* odd = "https://x.example/?a=1&b=$(touch nope) ;ls";
    EXPECT_GT(code(ShellExecuteA(nullptr, "open", odd, nullptr, nullptr, SW_SHOWNORMAL)), 32u);
    // Exactly one line also shows that the two refused calls above started no opener.
    EXPECT_EQ(opened(1), std::vector<std::string>({odd}));
    setenv("PATH", root.c_str(), 1);
    EXPECT_LE(code(ShellExecuteA(nullptr, "open", webLink, nullptr, nullptr, SW_SHOWNORMAL)), 32u);
}

} // namespace
