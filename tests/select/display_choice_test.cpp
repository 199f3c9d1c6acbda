// Which display the executable runs on, for each switch and session.
#include "platform/select/display_choice.h"

#include <gtest/gtest.h>

namespace {

using choice::Display;

struct Case {
    const char* arguments;
    const char* forced;
    bool xDisplay;
    WaylandOffer offer;
    Display expected;
    bool asks; // whether the compositor is asked what it offers
};

constexpr WaylandOffer none = WaylandOffer::NoCompositor;
constexpr WaylandOffer bare = WaylandOffer::NoLayerShell;
constexpr WaylandOffer layers = WaylandOffer::LayerShell;

const Case cases[] = {
    // The full-screen saver: the layer shell decides; without it X, if there is one.
    {"/s", nullptr, true, layers, Display::Wayland, true},
    {" -S", nullptr, false, layers, Display::Wayland, true},
    {"/s", nullptr, true, bare, Display::X11, true},
    {"/s", nullptr, false, bare, Display::Wayland, true},
    {"/s", nullptr, true, none, Display::X11, true},
    {"/s", nullptr, false, none, Display::X11, true},
    // A preview names an X window.
    {"/p 1234", nullptr, false, layers, Display::X11, false},
    {"-l 1234", nullptr, true, layers, Display::X11, false},
    // The dialogs: X when there is one, else the compositor.
    {"/c", nullptr, true, layers, Display::X11, false},
    {"", nullptr, false, bare, Display::Wayland, true},
    {"/c:12", nullptr, false, none, Display::X11, true},
    {"/a", nullptr, false, layers, Display::Wayland, true},
    // Forced, whatever the mode; another value forces nothing.
    {"/s", "x11", false, layers, Display::X11, false},
    {"/p 1", "wayland", true, none, Display::Wayland, false},
    {"/s", "gtk", true, layers, Display::Wayland, true},
};

TEST(DisplayChoice, EachModeAndSessionTakesItsDisplay) {
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("arguments \"") + c.arguments + "\", forced " +
                     (c.forced != nullptr ? c.forced : "-") + ", X " + (c.xDisplay ? "yes" : "no") +
                     ", offer " + std::to_string(static_cast<int>(c.offer)));
        int asked = 0;
        choice::Situation situation;
        situation.arguments = c.arguments;
        situation.forced = c.forced;
        situation.xDisplay = c.xDisplay;
        situation.waylandOffer = [&] {
            ++asked;
            return c.offer;
        };
        EXPECT_EQ(choice::chooseDisplay(situation), c.expected);
        EXPECT_EQ(asked > 0, c.asks);
        EXPECT_LE(asked, 1);
    }
}

} // namespace
