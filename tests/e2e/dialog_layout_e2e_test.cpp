// How the real executable's dialogs look on a private Xvfb: every control's text fits the control
// that the X server shows, at the desktop's default font, a large one, a higher Xft.dpi and a
// doubled scale, each static's text at the top of its control, and the About box's links on
// the dialog's own background.
#include "tests/support/x_server_suite.h"

#include "tests/e2e/dialog_windows.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include "platform/core/resources.h"
#include "resources/resource_ids.h"

#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>

using namespace testsupport;

namespace {

constexpr int windowTimeoutMs = 10000;
constexpr int exitTimeoutMs = 5000;
constexpr int configDialog = IDD_CONFIG;
constexpr int aboutDialog = IDD_ABOUT;
constexpr int aboutButton = IDC_ABOUT;
constexpr const char* configCaption = "Zephyl OpenGL Screen Saver";
constexpr const char* aboutCaption = "About Zephyls";

// GTK in the test's own process, on the suite's server: it measures a text as the views' GTK
// does and knows the room that its buttons, radio buttons and entries take beside their text.
class GtkMeter {
  public:
    explicit GtkMeter(const std::string& display) {
        setenv("DISPLAY", display.c_str(), 1);
        if (!gtk_init_check(nullptr, nullptr)) {
            return;
        }
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(window), box);
        label_ = gtk_label_new(nullptr);
        GtkWidget* button = gtk_button_new_with_label("");
        GtkWidget* radio = gtk_radio_button_new_with_label(nullptr, "");
        GtkWidget* entry = gtk_entry_new();
        for (GtkWidget* w : {label_, button, radio, entry}) {
            gtk_box_pack_start(GTK_BOX(box), w, FALSE, FALSE, 0);
        }
        gtk_widget_show_all(box); // a hidden widget asks for no room at all
        buttonRoom_ = sideRoom(button);
        entryRoom_ = sideRoom(entry);
        gtk_widget_get_preferred_width(radio, nullptr, &radioRoom_);
        ok_ = true;
    }

    bool ok() const { return ok_; }

    // The text's logical size in the default font scaled by fontScale, wrapped at word breaks
    // into wrapWidth pixels when that is not 0.
    std::pair<int, int> text(const std::string& s, double fontScale, int wrapWidth = 0) const {
        PangoContext* context = gtk_widget_create_pango_context(label_);
        pango_cairo_context_set_resolution(context,
                                           pango_cairo_context_get_resolution(context) * fontScale);
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_text(layout, s.c_str(), -1);
        if (wrapWidth > 0) {
            pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        }
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        g_object_unref(context);
        return {logical.width, logical.height};
    }

    // Where the text's glyphs ink, in the default font, wrapped as text() wraps it: the rows from
    // the top of its logical box to the first that they ink, and how many rows they ink.
    std::pair<int, int> ink(const std::string& s, int wrapWidth) const {
        PangoLayout* layout = gtk_widget_create_pango_layout(label_, s.c_str());
        pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
        PangoRectangle ink;
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        g_object_unref(layout);
        return {ink.y - logical.y, ink.height};
    }

    int buttonRoom() const { return buttonRoom_; }
    int radioRoom() const { return radioRoom_; }
    int entryRoom() const { return entryRoom_; }

  private:
    // The padding and border on the left and right of a widget's content.
    static int sideRoom(GtkWidget* w) {
        GtkStyleContext* style = gtk_widget_get_style_context(w);
        GtkBorder padding;
        GtkBorder border;
        gtk_style_context_get_padding(style, GTK_STATE_FLAG_NORMAL, &padding);
        gtk_style_context_get_border(style, GTK_STATE_FLAG_NORMAL, &border);
        return padding.left + padding.right + border.left + border.right;
    }

    bool ok_ = false;
    GtkWidget* label_ = nullptr;
    int buttonRoom_ = 0;
    int radioRoom_ = 0;
    int entryRoom_ = 0;
};

// How many pixels of a rectangle of the window show each colour (0xRRGGBB).
std::map<unsigned long, int> colours(Display* d, Window w, const ControlWindow& r) {
    std::map<unsigned long, int> counts;
    XImage* image = XGetImage(d, w, r.x, r.y, static_cast<unsigned>(r.width),
                              static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return counts;
    }
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            ++counts[XGetPixel(image, x, y) & 0xFFFFFF];
        }
    }
    XDestroyImage(image);
    return counts;
}

// The colour that most pixels show.
unsigned long mostCommon(const std::map<unsigned long, int>& counts) {
    auto it = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
    return it != counts.end() ? it->first : ~0ul;
}

class DialogLayoutEndToEnd : public XServerSuite {
  protected:
    static void SetUpTestSuite() {
        XServerSuite::SetUpTestSuite();
        if (x != nullptr) {
            meter = new GtkMeter(x->displayName());
        }
    }

    void SetUp() override {
        XServerSuite::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (meter == nullptr || !meter->ok()) {
            GTEST_SKIP() << "GTK cannot open the suite's display";
        }
    }

    std::unique_ptr<Process> start(const std::vector<std::string>& args,
                                   const std::vector<std::string>& env = {}) {
        auto p = std::make_unique<Process>();
        std::vector<std::string> argv = {ZEPHYLS_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment = {"DISPLAY=" + x->displayName(),
                                                "XDG_CONFIG_HOME=" + config.path()};
        environment.insert(environment.end(), env.begin(), env.end());
        EXPECT_TRUE(p->start(argv, environment));
        return p;
    }

    Window waitForWindow(const char* caption) {
        Window w = 0;
        waitFor(windowTimeoutMs, [&] { return (w = findTopLevel(x->connection(), caption)) != 0; });
        return w;
    }

    static bool keys(Window w, const std::vector<std::string>& names) {
        std::vector<std::string> args = {"windowfocus", "--sync", std::to_string(w), "key"};
        args.insert(args.end(), names.begin(), names.end());
        return xdotool(args);
    }

    // Every control of the dialog that the server does not show where the template puts it at
    // the font's base units, or whose text does not fit its window as GTK measures the text;
    // `shown` gives the edits' texts, which the template leaves empty.
    std::vector<std::string> misfits(Window dialog, int templateId, double fontScale,
                                     int pixelScale, const std::map<int, std::string>& shown) {
        const core::DialogTemplate* t = core::findDialogTemplate(templateId);
        if (t == nullptr) {
            return {"no template"};
        }
        const std::vector<ControlWindow> windows =
            placedControls(x->connection(), dialog, t->controls.size(), windowTimeoutMs);
        if (windows.size() != t->controls.size()) {
            return {"the dialog shows " + std::to_string(windows.size()) + " controls"};
        }
        // Windows' base units of the font: the average width of the 52 letters and the line
        // height; an up-down on its buddy's right edge takes its width from the buddy.
        const auto [letters, line] =
            meter->text("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", fontScale);
        const int baseX = (letters / 26 + 1) / 2;
        std::vector<core::ControlTemplate> placed = t->controls;
        for (size_t i = 1; i < placed.size(); ++i) {
            core::ControlTemplate& c = placed[i];
            core::ControlTemplate& buddy = placed[i - 1];
            if (c.className == "msctls_updown32" && (c.style & UDS_ALIGNRIGHT) != 0) {
                c.width = std::min(c.width, buddy.width);
                buddy.width -= c.width;
                c = core::ControlTemplate{c.id,    c.className, c.text,
                                          c.style, 0,           buddy.x + buddy.width,
                                          buddy.y, c.width,     buddy.height};
            }
        }
        auto pixels = [](int units, int base, int divisor) {
            return (units * base + divisor / 2) / divisor;
        };
        std::vector<std::string> out;
        for (const ControlWindow& w : windows) {
            const core::ControlTemplate& c = t->controls[static_cast<size_t>(w.index)];
            const core::ControlTemplate& p = placed[static_cast<size_t>(w.index)];
            const int left = pixels(p.x, baseX, 4);
            const int top = pixels(p.y, line, 8);
            const int width = pixels(p.x + p.width, baseX, 4) - left;
            const int height = pixels(p.y + p.height, line, 8) - top;
            if (w.x != left * pixelScale || w.y != top * pixelScale ||
                w.width != width * pixelScale || w.height != height * pixelScale) {
                std::ostringstream place;
                place << "control " << c.id << " at " << w.x << "," << w.y << " " << w.width
                      << " x " << w.height << ", not " << left * pixelScale << ","
                      << top * pixelScale << " " << width * pixelScale << " x "
                      << height * pixelScale;
                out.push_back(place.str());
            }
            const std::string text = shown.count(c.id) > 0 ? shown.at(c.id) : c.text;
            const DWORD kind = c.style & 0xF;
            int room = 0;
            int wrap = 0;
            if (c.className == "msctls_updown32") {
                continue; // no text
            } else if (c.className == "Edit") {
                room = meter->entryRoom();
            } else if (c.className == "Static") {
                wrap = width;
            } else if (kind == BS_AUTORADIOBUTTON) {
                room = meter->radioRoom();
            } else if (kind != BS_GROUPBOX) {
                room = meter->buttonRoom();
            }
            const auto [textWidth, textHeight] = meter->text(text, fontScale, wrap);
            if (textWidth + room > width || textHeight > height) {
                std::ostringstream note;
                note << "\"" << text << "\" (" << c.id << "): " << textWidth << "+" << room << " x "
                     << textHeight << " in " << width << " x " << height;
                out.push_back(note.str());
            }
        }
        return out;
    }

    // Opens the About box over a new configuration dialog; 0 when it does not come up.
    Window openAbout(Process& dialog, Window* configWindow) {
        *configWindow = waitForWindow(configCaption);
        const Point about = centreOf(x->connection(), *configWindow, aboutButton, windowTimeoutMs);
        if (*configWindow == 0 || !dialog.running() ||
            !xdotool({"mousemove", "--window", std::to_string(*configWindow),
                      std::to_string(about.x), std::to_string(about.y), "click", "1"})) {
            return 0;
        }
        return waitForWindow(aboutCaption);
    }

    void storeWidestValues() const {
        std::filesystem::create_directories(config.path() + "/zephyls");
        std::ofstream(config.path() + "/zephyls/user.reg")
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Nimbrel\\ScreenSavers\\Zephyls]\n"
               "\"NUM_ZEPHYLS\"=dword:000001f4\n\"NUM_CHASERS\"=dword:000001f4\n"
               "\"DENSITY\"=dword:00007530\n";
    }

    static GtkMeter* meter;
    TempDir config;
};

GtkMeter* DialogLayoutEndToEnd::meter = nullptr;

// The widest values a user can store: the edits must show all their digits.
TEST_F(DialogLayoutEndToEnd, EveryTextFitsItsControlAtEveryFontAndScale) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        const char* resources; // the server's X resources while the dialog runs
        double fontScale;
        int pixelScale;
    };
    const Case cases[] = {
        {"default font", {}, "", 1.0, 1},
        {"font 1.5x", {"GDK_DPI_SCALE=1.5"}, "", 1.5, 1},
        {"Xft.dpi 144", {}, "Xft.dpi:\t144\n", 1.5, 1},
        {"scale 2", {"GDK_SCALE=2"}, "", 1.0, 2},
    };
    Display* d = x->connection();
    const Atom resourceManager = XInternAtom(d, "RESOURCE_MANAGER", False);
    const std::map<int, std::string> values = {
        {IDC_NUM_ZEPHYLS, "500"}, {IDC_NUM_CHASERS, "500"}, {IDC_DENSITY, "30000"}};
    storeWidestValues();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XChangeProperty(d, DefaultRootWindow(d), resourceManager, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(c.resources),
                        static_cast<int>(std::strlen(c.resources)));
        XSync(d, False);
        auto dialog = start({"/c"}, c.env);
        Window w = waitForWindow(configCaption);
        ASSERT_NE(w, 0u);
        EXPECT_EQ(misfits(w, configDialog, c.fontScale, c.pixelScale, values),
                  std::vector<std::string>{});
        Window box = openAbout(*dialog, &w);
        ASSERT_NE(box, 0u);
        EXPECT_EQ(misfits(box, aboutDialog, c.fontScale, c.pixelScale, {}),
                  std::vector<std::string>{});
        ASSERT_TRUE(keys(box, {"Escape"}));
        ASSERT_TRUE(waitFor(windowTimeoutMs,
                            [&] { return findTopLevel(x->connection(), aboutCaption) == 0; }));
        ASSERT_TRUE(keys(w, {"Escape"}));
        EXPECT_EQ(dialog->waitExit(exitTimeoutMs), 1);
        ASSERT_TRUE(waitFor(windowTimeoutMs,
                            [&] { return findTopLevel(x->connection(), configCaption) == 0; }));
    }
    XDeleteProperty(d, DefaultRootWindow(d), resourceManager);
}

// The links paint their background with the button-face colour, which is the theme's own.
TEST_F(DialogLayoutEndToEnd, LinksSitOnTheDialogsOwnBackground) {
    auto dialog = start({"/c"});
    Window configWindow = 0;
    Window about = openAbout(*dialog, &configWindow);
    ASSERT_NE(about, 0u);
    const std::vector<ControlWindow> controls =
        placedControls(x->connection(), about, 4, windowTimeoutMs);
    ASSERT_EQ(controls.size(), 4u);
    XWindowAttributes attrs;
    ASSERT_NE(XGetWindowAttributes(x->connection(), about, &attrs), 0);
    std::vector<ControlWindow> links;
    std::copy_if(
        controls.begin(), controls.end(), std::back_inserter(links),
        [](const ControlWindow& c) { return c.id == IDC_MAIL_LINK || c.id == IDC_WEB_LINK; });
    ASSERT_EQ(links.size(), 2u);
    // Once the blue text is drawn, the rest of each link is its background.
    ASSERT_TRUE(waitFor(windowTimeoutMs, [&] {
        return std::all_of(links.begin(), links.end(), [&](const ControlWindow& c) {
            return colours(x->connection(), about, c)[0x0000FF] > 0;
        });
    }));
    const unsigned long dialogBackground =
        mostCommon(colours(x->connection(), about, {0, 0, 0, 0, attrs.width, attrs.height}));
    for (const ControlWindow& c : links) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(mostCommon(colours(x->connection(), about, c)), dialogBackground);
    }
    ASSERT_TRUE(keys(about, {"Escape"}));
    ASSERT_TRUE(
        waitFor(windowTimeoutMs, [&] { return findTopLevel(x->connection(), aboutCaption) == 0; }));
    ASSERT_TRUE(keys(configWindow, {"Escape"}));
    EXPECT_EQ(dialog->waitExit(exitTimeoutMs), 1);
}

// A static's text starts at the top of its control, where Windows draws it, however much taller
// the control is than its text.
TEST_F(DialogLayoutEndToEnd, StaticTextsStartAtTheTopOfTheirControls) {
    auto dialog = start({"/c"});
    const Window w = waitForWindow(configCaption);
    ASSERT_NE(w, 0u);
    const core::DialogTemplate* t = core::findDialogTemplate(configDialog);
    ASSERT_NE(t, nullptr);
    const std::vector<ControlWindow> controls =
        placedControls(x->connection(), w, t->controls.size(), windowTimeoutMs);
    ASSERT_EQ(controls.size(), t->controls.size());
    int checked = 0;
    for (const ControlWindow& c : controls) {
        const core::ControlTemplate& control = t->controls[static_cast<size_t>(c.index)];
        const auto [textWidth, textHeight] = meter->text(control.text, 1.0, c.width);
        if (control.className != "Static" || c.height < textHeight + 4) {
            continue; // too little room to tell the top from the middle
        }
        SCOPED_TRACE(control.text);
        ++checked;
        // The rows of the control that its text inks: those with a pixel of another colour than
        // the control's background, which most of it shows. The control is drawn once they are as
        // many as the text inks; before that the window may show anything (the root's pattern, or
        // nothing yet).
        const auto [want, inkHeight] = meter->ink(control.text, c.width);
        int first = -1;
        int last = -1;
        waitFor(windowTimeoutMs, [&] {
            const unsigned long background = mostCommon(colours(x->connection(), w, c));
            XImage* image = XGetImage(x->connection(), w, c.x, c.y, static_cast<unsigned>(c.width),
                                      static_cast<unsigned>(c.height), AllPlanes, ZPixmap);
            if (image == nullptr) {
                return false;
            }
            first = -1;
            last = -1;
            for (int y = 0; y < c.height; ++y) {
                for (int x0 = 0; x0 < c.width; ++x0) {
                    if ((XGetPixel(image, x0, y) & 0xFFFFFF) != background) {
                        first = first < 0 ? y : first;
                        last = y;
                        break;
                    }
                }
            }
            XDestroyImage(image);
            return first >= 0 && std::abs(last - first + 1 - inkHeight) <= 1;
        });
        EXPECT_LE(std::abs(first - want), 1)
            << "inked rows " << first << " to " << last << " of " << c.height << ", not from "
            << want << " for " << inkHeight;
    }
    EXPECT_GT(checked, 0) << "no static is taller than its text";
    ASSERT_TRUE(keys(w, {"Escape"}));
    EXPECT_EQ(dialog->waitExit(exitTimeoutMs), 1);
}

} // namespace
