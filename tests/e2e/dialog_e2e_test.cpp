// The configuration dialog and the About box of the real executable on a private Xvfb, driven
// with xdotool: what the user types reaches the store and the saver, and the links reach the
// desktop's opener (a stand-in xdg-open first on PATH that appends its argument to a file).
#include "tests/support/x_server_suite.h"

#include "resources/resource_ids.h"
#include "tests/e2e/dialog_windows.h"

#include "tests/support/process.h"
#include "tests/support/screen.h"
#include "tests/support/temp_dir.h"

#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace testsupport;

namespace {

constexpr int windowTimeoutMs = 10000;
constexpr int exitTimeoutMs = 5000;
constexpr int sceneTimeoutMs = 15000;
constexpr const char* configCaption = "Zephyl OpenGL Screen Saver";
constexpr const char* aboutCaption = "About Zephyls";
constexpr int okButton = 1; // IDOK
constexpr int aboutButton = IDC_ABOUT;
constexpr int mailLink = IDC_MAIL_LINK;
constexpr int webLink = IDC_WEB_LINK;

// How many pure blue pixels a window shows: the links' text.
int bluePixels(Display* d, Window w) {
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, w, &attrs) == 0) {
        return 0;
    }
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return 0;
    }
    int blue = 0;
    for (int y = 0; y < attrs.height; ++y) {
        for (int x = 0; x < attrs.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            blue += (p & 0xFFFFFF) == 0x0000FF ? 1 : 0;
        }
    }
    XDestroyImage(image);
    return blue;
}

class DialogEndToEnd : public XServerSuite {
  protected:
    void SetUp() override {
        XServerSuite::SetUp();
        if (IsSkipped()) {
            return;
        }
        std::filesystem::create_directories(tools.path() + "/bin");
        const std::string opener = tools.path() + "/bin/xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << tools.path()
                              << "/opened.txt\"\n";
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    }

    std::vector<std::string> environment() const {
        const char* path = std::getenv("PATH");
        return {"DISPLAY=" + x->displayName(), "XDG_CONFIG_HOME=" + config.path(),
                "PATH=" + tools.path() + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")};
    }

    std::unique_ptr<Process> start(const std::vector<std::string>& args) {
        auto p = std::make_unique<Process>();
        std::vector<std::string> argv = {ZEPHYLS_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(p->start(argv, environment()));
        return p;
    }

    Window waitForWindow(const char* caption) {
        Window w = 0;
        waitFor(windowTimeoutMs, [&] { return (w = findTopLevel(x->connection(), caption)) != 0; });
        return w;
    }

    static bool click(Window w, Point p, int repeat = 1) {
        return xdotool({"mousemove", "--window", std::to_string(w), std::to_string(p.x),
                        std::to_string(p.y), "click", "--repeat", std::to_string(repeat), "--delay",
                        "60", "1"});
    }

    // Keys through the server's input, with the focus on the window first; a key sent to the
    // window itself would fail when the key that closes it is released.
    static bool keys(Window w, const std::vector<std::string>& names) {
        std::vector<std::string> args = {"windowfocus", "--sync",  std::to_string(w),
                                         "key",         "--delay", "40"};
        args.insert(args.end(), names.begin(), names.end());
        return xdotool(args);
    }

    std::string store() const { return readFile(config.path() + "/zephyls/user.reg"); }

    std::vector<std::string> opened(size_t count) const {
        std::vector<std::string> lines;
        waitFor(exitTimeoutMs, [&] {
            lines.clear();
            std::istringstream in(readFile(tools.path() + "/opened.txt"));
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
            return lines.size() >= count;
        });
        return lines;
    }

    TempDir config;
    TempDir tools;
};

TEST_F(DialogEndToEnd, TypedCountIsStoredByOkAndUsedByTheSaver) {
    auto dialog = start({"/c"});
    Window w = waitForWindow(configCaption);
    ASSERT_NE(w, 0u);
    // The focus starts on OK; one Tab reaches the zephyl count with its text selected.
    ASSERT_TRUE(keys(w, {"Tab", "2", "5", "0"}));
    ASSERT_TRUE(click(w, centreOf(x->connection(), w, okButton, windowTimeoutMs)));
    EXPECT_EQ(dialog->waitExit(exitTimeoutMs), 1);
    EXPECT_NE(store().find("\"NUM_ZEPHYLS\"=dword:000000fa"), std::string::npos) << store();

    // A saver loads the stored count and, when it ends, saves what it loaded.
    std::filesystem::remove(config.path() + "/zephyls/user.reg");
    std::ofstream(config.path() + "/zephyls/user.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
           "\"NUM_ZEPHYLS\"=dword:000000fa\n";
    auto saver = start({"/s"});
    ASSERT_TRUE(waitFor(sceneTimeoutMs, [&] {
        return countPixels(x->connection(), DefaultRootWindow(x->connection())).red > 0;
    }));
    ASSERT_TRUE(xdotool({"key", "space"}));
    EXPECT_EQ(saver->waitExit(exitTimeoutMs), 0);
    EXPECT_NE(store().find("\"NUM_ZEPHYLS\"=dword:000000fa"), std::string::npos) << store();
    EXPECT_NE(store().find("\"NUM_CHASERS\"=dword:00000019"), std::string::npos) << store();
}

// Enter is OK from the main keys and from the keypad alike, as on Windows, with the focus in an
// edit control.
TEST_F(DialogEndToEnd, EitherEnterKeyIsOk) {
    for (const char* enter : {"Return", "KP_Enter"}) {
        SCOPED_TRACE(enter);
        std::filesystem::remove(config.path() + "/zephyls/user.reg");
        auto dialog = start({"/c"});
        Window w = waitForWindow(configCaption);
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(keys(w, {"Tab", "Tab", "3", "3", enter}));
        EXPECT_EQ(dialog->waitExit(exitTimeoutMs), 1);
        EXPECT_NE(store().find("\"NUM_CHASERS\"=dword:00000021"), std::string::npos) << store();
    }
}

TEST_F(DialogEndToEnd, EscapeAndTheInvalidEntryWriteNothing) {
    auto dialog = start({"/c"});
    Window w = waitForWindow(configCaption);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(keys(w, {"Tab", "Tab", "0", "x", "Escape"}));
    EXPECT_EQ(dialog->waitExit(exitTimeoutMs), 1);
    EXPECT_FALSE(std::filesystem::exists(config.path() + "/zephyls/user.reg")) << store();
}

// A signal ends the dialog as Cancel does, with the About box open over it or not, and whether
// the user typed into it or it has sat idle since it opened: the exit code of the dialog, and
// nothing stored.
TEST_F(DialogEndToEnd, ASignalEndsTheDialogsAsCancelDoes) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (bool about : {false, true}) {
            for (bool typed : {false, true}) {
                SCOPED_TRACE(std::to_string(sig) + (about ? " over the About box" : "") +
                             (typed ? " after typing" : " while idle"));
                auto dialog = start({"/c"});
                Window w = waitForWindow(configCaption);
                ASSERT_NE(w, 0u);
                if (typed) {
                    ASSERT_TRUE(keys(w, {"Tab", "2", "5", "0"}));
                }
                if (about) {
                    ASSERT_TRUE(
                        click(w, centreOf(x->connection(), w, aboutButton, windowTimeoutMs)));
                    ASSERT_NE(waitForWindow(aboutCaption), 0u);
                }
                if (!typed) {
                    // Long enough for the dialog to have handled everything and gone to sleep.
                    usleep(500000);
                }
                dialog->signal(sig);
                EXPECT_EQ(dialog->waitExit(exitTimeoutMs), 1);
                EXPECT_FALSE(std::filesystem::exists(config.path() + "/zephyls/user.reg"))
                    << store();
            }
        }
    }
}

TEST_F(DialogEndToEnd, AboutBoxLinksAreBlueAndReachTheOpener) {
    auto dialog = start({"/c"});
    Window w = waitForWindow(configCaption);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(click(w, centreOf(x->connection(), w, aboutButton, windowTimeoutMs)));
    Window about = waitForWindow(aboutCaption);
    ASSERT_NE(about, 0u);
    EXPECT_TRUE(waitFor(windowTimeoutMs, [&] { return bluePixels(x->connection(), about) > 0; }));

    ASSERT_TRUE(click(about, centreOf(x->connection(), about, webLink, windowTimeoutMs)));
    ASSERT_TRUE(click(about, centreOf(x->connection(), about, mailLink, windowTimeoutMs), 2));
    // The openers run side by side, so their lines may come in any order.
    std::vector<std::string> lines = opened(3);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, std::vector<std::string>({"https://www.nimbrel.org/zephyls/",
                                               "mailto:zephyls@nimbrel.org",
                                               "mailto:zephyls@nimbrel.org"}));
    EXPECT_TRUE(dialog->running()) << "the boxes stay open";

    ASSERT_TRUE(keys(about, {"Escape"}));
    EXPECT_TRUE(
        waitFor(windowTimeoutMs, [&] { return findTopLevel(x->connection(), aboutCaption) == 0; }));
    ASSERT_TRUE(keys(w, {"Escape"}));
    EXPECT_EQ(dialog->waitExit(exitTimeoutMs), 1);
}

// With no opener installed, each click on a link says so in one line on standard error, and the
// boxes carry on.
TEST_F(DialogEndToEnd, ALinkWithoutAnOpenerSaysSoOnceAClick) {
    const TempDir emptyPath;
    Process dialog;
    ASSERT_TRUE(dialog.start({"/bin/sh", "-c", "'" ZEPHYLS_EXE "' /c 2>&1 >/dev/null"},
                             {"DISPLAY=" + x->displayName(), "XDG_CONFIG_HOME=" + config.path(),
                              "PATH=" + emptyPath.path()},
                             true));
    Window w = waitForWindow(configCaption);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(click(w, centreOf(x->connection(), w, aboutButton, windowTimeoutMs)));
    Window about = waitForWindow(aboutCaption);
    ASSERT_NE(about, 0u);
    ASSERT_TRUE(click(about, centreOf(x->connection(), about, webLink, windowTimeoutMs)));
    EXPECT_EQ(dialog.waitFor("zephyls: ", windowTimeoutMs),
              "zephyls: cannot open https://www.nimbrel.org/zephyls/: xdg-open: No such file or "
              "directory (it comes with xdg-utils)");
    ASSERT_TRUE(click(about, centreOf(x->connection(), about, mailLink, windowTimeoutMs)));
    EXPECT_EQ(dialog.waitFor("zephyls: ", windowTimeoutMs),
              "zephyls: cannot open mailto:zephyls@nimbrel.org: xdg-open: No such file or "
              "directory (it comes with xdg-utils)");
    EXPECT_TRUE(dialog.running()) << "the boxes stay open";

    ASSERT_TRUE(keys(about, {"Escape"}));
    EXPECT_TRUE(
        waitFor(windowTimeoutMs, [&] { return findTopLevel(x->connection(), aboutCaption) == 0; }));
    ASSERT_TRUE(keys(w, {"Escape"}));
    EXPECT_EQ(dialog.waitExit(exitTimeoutMs), 1);
    const std::string said = dialog.finish();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
}

TEST_F(DialogEndToEnd, NoSwitchAndAParentSwitchOpenTheDialog) {
    auto plain = start({});
    Window w = waitForWindow(configCaption);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(keys(w, {"Escape"}));
    EXPECT_EQ(plain->waitExit(exitTimeoutMs), 1);

    Process parent;
    ASSERT_TRUE(parent.start({FOREIGN_WINDOW_EXE}, environment(), true));
    const std::string id = parent.readLine(exitTimeoutMs);
    ASSERT_FALSE(id.empty());
    auto owned = start({"/c:" + id});
    w = waitForWindow(configCaption);
    ASSERT_NE(w, 0u);
    Window owner = 0;
    EXPECT_TRUE(waitFor(windowTimeoutMs, [&] {
        return XGetTransientForHint(x->connection(), w, &owner) != 0 &&
               owner == static_cast<Window>(std::stoul(id));
    })) << "the dialog stays above the window it was opened for";
    ASSERT_TRUE(keys(w, {"Escape"}));
    EXPECT_EQ(owned->waitExit(exitTimeoutMs), 1);
}

} // namespace
