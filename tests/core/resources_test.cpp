// The executable's resources as the layer reads them from the resource script, and the script
// reader's handling of what it cannot read.
#include "platform/core/resources.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace {

// One expected control. There is no field for the extended style, as expectControls demands zero
// for every row.
struct ControlRow {
    int id;
    const char* className;
    const char* text;
    int x, y, width, height;
    DWORD style;
};

// The style bits shared by every control in both dialogs; the rows compare whole styles, so they
// must include them.
constexpr DWORD child = WS_CHILD | WS_VISIBLE;
// UDS_AUTOBUDDY pairs an up-down control with the window just before it in the template, so each
// spin row must directly follow its edit row. UDS_SETBUDDYINT then writes the position into that
// edit.
constexpr DWORD spin =
    child | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
constexpr DWORD numberEdit = child | ES_RIGHT | ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP;
constexpr DWORD pushButton = child | BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP;

// Compares the controls in template order. The size check guards the indexing below, but an ASSERT
// returns only from this function, so the calling test would go on after a failure.
void expectControls(const core::DialogTemplate& d, const std::vector<ControlRow>& rows) {
    ASSERT_EQ(d.controls.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const core::ControlTemplate& c = d.controls[i];
        const ControlRow& r = rows[i];
        // Counts from 1, so the number in a failure message matches the position in the list of
        // rows.
        SCOPED_TRACE("control " + std::to_string(i + 1));
        EXPECT_EQ(c.id, r.id);
        // Window class names ignore case in Windows, so the script may spell them either way.
        EXPECT_STRCASEEQ(c.className.c_str(), r.className);
        EXPECT_EQ(c.text, r.text);
        EXPECT_EQ(c.x, r.x);
        EXPECT_EQ(c.y, r.y);
        EXPECT_EQ(c.width, r.width);
        EXPECT_EQ(c.height, r.height);
        EXPECT_EQ(c.style, r.style) << std::hex << c.style << " " << r.style;
        EXPECT_EQ(c.exStyle, 0u);
    }
}

TEST(Resources, ConfigurationDialogTemplate) {
    const core::DialogTemplate* d = core::findDialogTemplate(IDD_CONFIG);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->style,
              DWORD(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(d->exStyle, 0u);
    // These are dialog units, which scale with the dialog's font, so the font checks below matter
    // to the layout as well. Comparing all four at once shows the whole rectangle on failure.
    EXPECT_EQ(std::vector<int>({d->x, d->y, d->width, d->height}),
              std::vector<int>({28, 25, 182, 146}));
    EXPECT_EQ(d->caption, "Zephyl OpenGL Screen Saver");
    EXPECT_EQ(d->fontName, "MS Sans Serif");
    EXPECT_EQ(d->pointSize, 8);
    // The order is part of the contract: it sets the tab order and the pairing of edits and spins.
    // Labels and the group box share the id -1, so they can be told apart only by their position.
    expectControls(
        *d, {
                {IDOK, "Button", "OK", 119, 120, 50, 14, pushButton},
                {-1, "Button", "View", 10, 5, 161, 26, child | BS_GROUPBOX},
                {IDC_CHASE, "Button", "Chase", 23, 16, 41, 8, child | BS_AUTORADIOBUTTON},
                {IDC_ROTATE, "Button", "Rotate", 71, 16, 41, 8, child | BS_AUTORADIOBUTTON},
                {IDC_SNAPSHOT, "Button", "Snapshot", 119, 16, 45, 8, child | BS_AUTORADIOBUTTON},
                {IDC_NUM_ZEPHYLS, "Edit", "", 89, 40, 40, 12, numberEdit},
                {IDC_ZEPHYLS_SPIN, "msctls_updown32", "Spin1", 129, 40, 9, 12, spin},
                {-1, "Static", "Zephyls", 35, 41, 46, 11, child | SS_RIGHT | WS_GROUP},
                {IDC_NUM_CHASERS, "Edit", "", 89, 61, 40, 12, numberEdit},
                {IDC_CHASERS_SPIN, "msctls_updown32", "Spin1", 129, 61, 9, 12, spin},
                {-1, "Static", "Chasers", 35, 62, 46, 11, child | SS_RIGHT | WS_GROUP},
                {IDC_DENSITY, "Edit", "", 89, 83, 40, 12, numberEdit},
                {IDC_DENSITY_SPIN, "msctls_updown32", "Spin1", 129, 83, 9, 12, spin},
                {-1, "Static", "Starfield Density", 35, 84, 46, 22, child | SS_RIGHT | WS_GROUP},
                {IDCANCEL, "Button", "Cancel", 63, 120, 50, 14, pushButton},
                {IDC_ABOUT, "Button", "About", 5, 120, 50, 14, pushButton},
            });
}

TEST(Resources, AboutBoxTemplateWithLinksThatShowTheirTargets) {
    const core::DialogTemplate* d = core::findDialogTemplate(IDD_ABOUT);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->style, DWORD(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU));
    EXPECT_EQ(std::vector<int>({d->x, d->y, d->width, d->height}),
              std::vector<int>({0, 0, 257, 196}));
    EXPECT_EQ(d->caption, "About Zephyls");
    EXPECT_EQ(d->fontName, "MS Sans Serif");
    EXPECT_EQ(d->pointSize, 8);
    // Without SS_NOTIFY a static control sends no click messages to its dialog, so a link could
    // not react to the mouse.
    constexpr DWORD link = child | SS_CENTER | SS_NOTIFY | WS_GROUP;
    // The text of each link is its full target. The OK button spells out its style because, unlike
    // pushButton, it has no WS_GROUP.
    expectControls(
        *d, {
                {IDOK, "Button", "OK", 103, 175, 50, 14, child | BS_DEFPUSHBUTTON | WS_TABSTOP},
                {IDC_WEB_LINK, "Static", "https://www.nimbrel.org/zephyls/", 30, 95, 195, 8, link},
                {IDC_MAIL_LINK, "Static", "mailto:zephyls@nimbrel.org", 70, 85, 120, 8, link},
                {-1, "Static", "Version 1.0", 185, 55, 45, 8, child | SS_LEFT | WS_GROUP},
            });
}

TEST(Resources, IconStringAndVersionBlock) {
    const core::ResourceSet& r = core::executableResources();
    EXPECT_TRUE(core::iconResourceExists(IDI_ZEPHYLS));
    // The id of a dialog does not pass for an icon.
    EXPECT_FALSE(core::iconResourceExists(IDD_ABOUT));
    // Checked first, because at() throws on a missing id.
    ASSERT_EQ(r.strings.count(IDS_DESCRIPTION), 1u);
    EXPECT_EQ(r.strings.at(IDS_DESCRIPTION), "3D OpenGL Screen Saver");
    // Its wording differs from the string above, so the two texts must be kept apart; the file and
    // product versions differ too.
    EXPECT_EQ(r.versionStrings.at("FileDescription"), "OpenGL 3D Screen Saver");
    EXPECT_EQ(r.versionStrings.at("FileVersion"), "0.01");
    EXPECT_EQ(r.versionStrings.at("ProductVersion"), "1.0");
    EXPECT_EQ(core::findDialogTemplate(4242), nullptr);
}

TEST(ResourceScript, ReadsMacrosExpressionsAndQuotes) {
    // Inside a script string a doubled quote stands for one quote, so LABEL expands to say "hi".
    const char* ids = "#pragma once\n#define IDD_X 7\n#define LABEL \"say \"\"hi\"\"\"\n";
    // Only ids.h is supplied below, yet the include of windows.h must pass and the style names
    // must be known. Braces take the place of BEGIN and END.
    const char* script =
        "#include <windows.h>\n#include \"ids.h\"\n"
        "/* a comment */ IDD_X DIALOGEX 1, 2, 3, 4\n"
        "STYLE WS_POPUP | 0x40\nCAPTION \"c\"\nFONT 8, \"f\", 400, 0, 1\n"
        "{\n  CONTROL LABEL, -1, \"Static\", SS_LEFT | WS_CHILD, 1, 2, 3, 4, 5\n}\n";
    core::ResourceSet r;
    std::string error;
    ASSERT_TRUE(core::parseResourceScript(script, {{"ids.h", ids}}, &r, &error)) << error;
    // The dialog is filed under 7, the value of IDD_X, and not under the macro's name.
    const core::DialogTemplate& d = r.dialogs.at(7);
    EXPECT_EQ(d.style, DWORD(WS_POPUP | 0x40));
    ASSERT_EQ(d.controls.size(), 1u);
    EXPECT_EQ(d.controls[0].text, "say \"hi\"");
    EXPECT_EQ(d.controls[0].id, -1);
    // The optional number after the height is the extended style.
    EXPECT_EQ(d.controls[0].exStyle, 5u);
}

TEST(ResourceScript, RejectsWhatItCannotRead) {
    // The fault is a piece of the expected message, so a script that is refused for the wrong
    // reason still fails the test. For example, the DIALOG line with "0 1" lacks a comma, and the
    // message has to name ','.
    struct Case {
        const char* script;
        const char* fault;
    } cases[] = {
        {"#include \"missing.h\"\n", "missing.h"},
        {"1 DIALOG 0, 0, 1, 1\nSTYLE WS_NOSUCH\nBEGIN\nEND\n", "WS_NOSUCH"},
        {"1 DIALOG 0, 0, 1, 1\nBEGIN\nLTEXT \"a\", 1, 0, 0, 1, 1\nEND\n", "CONTROL"},
        {"1 MENU\nBEGIN\nEND\n", "MENU"},
        {"1 DIALOG 0, 0, 1, 1\nCAPTION \"open\n", "string"},
        {"1 DIALOG 0, 0 1, 1\nBEGIN\nEND\n", "','"},
        {"/* never closed", "comment"},
    };
    for (const Case& c : cases) {
        core::ResourceSet r;
        // Gives the result some content beforehand, so that a reader that clears or fills it
        // before failing is noticed.
        r.strings[99] = "kept";
        std::string error;
        // No headers are supplied, which is why missing.h cannot be found.
        EXPECT_FALSE(core::parseResourceScript(c.script, {}, &r, &error)) << c.script;
        EXPECT_NE(error.find(c.fault), std::string::npos) << c.script << " -> " << error;
        EXPECT_EQ(r.strings.size(), 1u) << "a failed read leaves the result alone";
    }
}

} // namespace
