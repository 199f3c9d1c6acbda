// The hack's command line and the window ids a daemon hands over.
#include "hack/hack_options.h"

#include <gtest/gtest.h>

namespace {

// The tests run argument lists through parseOptions and compare two results: the returned text,
// empty on success and otherwise the problem, and the Options it fills in. describe flattens those
// Options into one line, the target first, then help, then the overrides in stored order, so that
// a single string comparison covers them all. parseWindowId is also tested directly, because it
// reports refusal through its bool result and not through a message.
std::string describe(const hack::Options& o) {
    std::string text = o.target == hack::Target::Root       ? "root"
                       : o.target == hack::Target::WindowId ? "id " + std::to_string(o.windowId)
                                                            : "window";
    // A window id left behind by an earlier -window-id shows up here. For "-window-id 5 -root" the
    // tests expect plain "root", so the parser has to clear the id when the target changes;
    // otherwise this would give "root and id 5".
    if (o.target != hack::Target::WindowId && o.windowId != 0) {
        text += " and id " + std::to_string(o.windowId);
    }
    text += o.help ? " help" : "";
    // Repeated names are not merged, so "-mode chase -mode rotate" must read VIEW_MODE=0
    // VIEW_MODE=1.
    for (const hack::SettingOverride& s : o.settings) {
        text += std::string(" ") + s.valueName + "=" + std::to_string(s.value);
    }
    return text;
}

TEST(HackOptions, WellFormedCommandLines) {
    struct Case {
        std::vector<std::string_view> args;
        std::string parsed;
    };
    // The last target option wins, and hex ids are printed in decimal: 0x1a00003 is 26 * 1048576 +
    // 3 = 27262979.
    const Case cases[] = {
        {{}, "window"},
        {{"-root"}, "root"},
        {{"--root"}, "root"},
        {{"-window-id", "0x1a00003"}, "id 27262979"},
        {{"-window-id", "4194305", "-fps"}, "id 4194305 SHOW_FPS=1"},
        {{"-root", "-window"}, "window"},
        {{"-window-id", "5", "-root"}, "root"},
        {{"-window-id", "5", "-window"}, "window"},
        {{"-mode", "chase", "-mode", "rotate"}, "window VIEW_MODE=0 VIEW_MODE=1"},
        {{"-root", "--mode", "snapshot", "-zephyls", "200", "-chasers", "1", "-density", "30000"},
         "root VIEW_MODE=2 NUM_ZEPHYLS=200 NUM_CHASERS=1 DENSITY=30000"},
        {{"-zephyls", "500", "-chasers", "500", "-density", "1"},
         "window NUM_ZEPHYLS=500 NUM_CHASERS=500 DENSITY=1"},
        // The saver's own switches are no options here: "-chasers" is not "/c".
        {{"-chasers", "7"}, "window NUM_CHASERS=7"},
        // -defaults puts the four defaults before what is given, wherever it stands.
        {{"-root", "-zephyls", "50", "-defaults"},
         "root VIEW_MODE=0 NUM_ZEPHYLS=10 NUM_CHASERS=25 DENSITY=200 NUM_ZEPHYLS=50"},
        {{"--defaults", "-fps"},
         "window VIEW_MODE=0 NUM_ZEPHYLS=10 NUM_CHASERS=25 DENSITY=200 SHOW_FPS=1"},
        // Leading zeros count for nothing, up to nine digits in all.
        {{"-density", "000030000"}, "window DENSITY=30000"},
        // Help wins over whatever follows it, a bad option too; what came before stays parsed.
        {{"-help"}, "window help"},
        {{"--help"}, "window help"},
        {{"-h"}, "window help"},
        {{"-root", "-h", "-zephyls", "0", "-bogus"}, "root help"},
    };
    for (const Case& c : cases) {
        // A new Options for each row, so that no target or override from one row can reach the
        // next.
        hack::Options o;
        EXPECT_EQ(hack::parseOptions(c.args, o), "") << c.parsed;
        EXPECT_EQ(describe(o), c.parsed);
    }
}

// Each number at the ends of its range and past a byte, alone and given twice: every value is kept
// whole and in order, so the later one wins where the overrides are applied.
TEST(HackOptions, EachNumberAtItsEndsAndPastAByte) {
    struct Case {
        const char* option;
        const char* valueName;
        std::vector<int32_t> values;
    };
    // 256, 257, 300, 499 and 29999 do not fit in a byte: cut to eight bits, 256 would become 0 and
    // 300 would become 44.
    const Case cases[] = {
        {"-zephyls", "NUM_ZEPHYLS", {1, 500, 256, 499}},
        {"-chasers", "NUM_CHASERS", {1, 500, 300, 257}},
        {"-density", "DENSITY", {1, 30000, 256, 29999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        // Owns the number strings that args only views. It is filled completely before the first
        // view is taken, because a later push_back could move the strings and leave the views
        // dangling.
        std::vector<std::string> text;
        std::string expected = "window";
        for (int32_t v : c.values) {
            text.push_back(std::to_string(v));
            expected += std::string(" ") + c.valueName + "=" + std::to_string(v);
        }
        std::vector<std::string_view> args;
        for (const std::string& t : text) {
            args.push_back(c.option);
            args.push_back(t);
        }
        hack::Options o;
        EXPECT_EQ(hack::parseOptions(args, o), "");
        EXPECT_EQ(describe(o), expected);
    }
}

TEST(HackOptions, BadCommandLinesNameTheProblem) {
    struct Case {
        std::vector<std::string_view> args;
        std::string problem;
    };
    // The argument after a number option is taken as its value even with a leading dash, so
    // "-chasers -5" complains about -chasers and not about an option "-5". "0000000500" is refused
    // although 500 is in range, because it has ten digits. A bad option before -help is still
    // reported, since parsing stops there first.
    const Case cases[] = {
        {{"-helpme"}, "unknown option \"-helpme\""},
        {{"-bogus", "-help"}, "unknown option \"-bogus\""},
        {{"/s"}, "unknown option \"/s\""},
        {{"root"}, "unknown option \"root\""},
        {{"xroot"}, "unknown option \"xroot\""}, // a first character that only looks like a dash
        {{"-"}, "unknown option \"-\""},
        {{"-root", "extra"}, "unknown option \"extra\""},
        {{"-zephyls", "0"}, "-zephyls needs a number from 1 to 500"},
        {{"-zephyls", "501"}, "-zephyls needs a number from 1 to 500"},
        {{"-zephyls"}, "-zephyls needs a number from 1 to 500"},
        {{"-chasers", "-5"}, "-chasers needs a number from 1 to 500"},
        {{"-chasers", "12x"}, "-chasers needs a number from 1 to 500"},
        {{"-density", "30001"}, "-density needs a number from 1 to 30000"},
        {{"-density", "99999999999"}, "-density needs a number from 1 to 30000"},
        {{"-zephyls", "0000000500"}, "-zephyls needs a number from 1 to 500"},
        {{"-density", " 5"}, "-density needs a number from 1 to 30000"},
        {{"-mode", "Rotate"}, "-mode needs chase, rotate or snapshot"},
        {{"-mode", "1"}, "-mode needs chase, rotate or snapshot"},
        {{"-mode"}, "-mode needs chase, rotate or snapshot"},
        {{"-window-id", "0"}, "-window-id needs a window id (decimal or 0x hex)"},
        {{"-window-id"}, "-window-id needs a window id (decimal or 0x hex)"},
    };
    for (const Case& c : cases) {
        hack::Options o;
        // Only the message is compared; what a refused command line leaves in o is not checked.
        EXPECT_EQ(hack::parseOptions(c.args, o), c.problem) << c.args.size();
    }
}

TEST(HackOptions, WindowIdsAreDecimalOrHexWithin32Bits) {
    struct Case {
        const char* text;
        uint32_t id; // 0: refused
    };
    // The whole text must be a number, so "12 " and "12;rm -rf x" are refused and not read as 12.
    // Values past 32 bits are refused too and do not wrap: 0x123456789 must not come out as
    // 0x23456789.
    const Case cases[] = {
        {"123", 123},
        {"00012", 12},
        {"4294967295", 4294967295u},
        {"0x1a", 26},
        {"0X00400001", 4194305},
        {"0xffffffff", 4294967295u},
        {"4294967296", 0},
        {"0x123456789", 0},
        {"0x100000000", 0},
        {"0", 0},
        {"0x0", 0},
        {"0x", 0},
        {"", 0},
        {"12;rm -rf x", 0},
        {"$(id)", 0},
        {" 12", 0},
        {"12 ", 0},
        {"-5", 0},
        {"+5", 0},
        {"1e3", 0},
        {"0x1g", 0},
        {"0x-1", 0},
        {"12\n13", 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        const bool taken = hack::parseWindowId(c.text, id);
        // 0 can stand for refusal in the table because 0 itself is never accepted as an id.
        EXPECT_EQ(taken, c.id != 0) << c.text;
        // After a refusal 0 is compared in place of id, so the test does not depend on what the
        // call left there.
        EXPECT_EQ(taken ? id : 0, c.id) << c.text;
    }
}

} // namespace
