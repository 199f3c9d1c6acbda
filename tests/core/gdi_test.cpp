// Device contexts and GDI objects: stock brushes, system colours, palettes, private and common DCs.
#include "platform/core/backend.h"
#include "platform/core/system_internal.h"
#include "platform/headless/headless_backend.h"
#include "platform/testing.h"
#include "platform/win32.h"

#include "tests/core/system_fixture.h"

#include <gtest/gtest.h>

namespace {

using Gdi = SystemFixture;

// Checks the colour behind each solid stock brush and that asking again gives the same handle,
// which callers may therefore compare and need not free.
TEST_F(Gdi, StockBrushesHaveTheirColours) {
    struct Case {
        int index;
        COLORREF color;
    };
    for (Case c :
         {Case{WHITE_BRUSH, RGB(255, 255, 255)}, Case{1, RGB(192, 192, 192)},
          Case{2, RGB(128, 128, 128)}, Case{3, RGB(64, 64, 64)}, Case{BLACK_BRUSH, RGB(0, 0, 0)}}) {
        HBRUSH brush = static_cast<HBRUSH>(GetStockObject(c.index));
        // Matches none of the expected colours, so a call that reports success without writing the
        // colour is caught.
        COLORREF color = 0x12345678;
        ASSERT_TRUE(core::brushColor(brush, &color)) << c.index;
        EXPECT_EQ(color, c.color) << c.index;
        EXPECT_EQ(GetStockObject(c.index), brush) << "the same object every time";
    }
    // The null brush is a real object without a colour: its handle is valid but brushColor returns
    // false. An unknown index such as 99 gives no object at all.
    COLORREF color = 0;
    HBRUSH hollow = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    ASSERT_NE(hollow, nullptr);
    EXPECT_FALSE(core::brushColor(hollow, &color)) << "the null brush paints nothing";
    EXPECT_EQ(GetStockObject(99), nullptr);
}

// A system colour and its brush must agree, and each index has one lasting brush. An index outside
// the table gives null.
TEST_F(Gdi, SystemColoursAndTheirBrushes) {
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xF0F0F0u);
    for (int index : {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE, COLOR_BTNTEXT}) {
        HBRUSH brush = GetSysColorBrush(index);
        COLORREF color = 0x12345678;
        ASSERT_TRUE(core::brushColor(brush, &color)) << index;
        EXPECT_EQ(color, GetSysColor(index)) << index;
        EXPECT_EQ(GetSysColorBrush(index), brush);
    }
    EXPECT_EQ(GetSysColorBrush(-1), nullptr);
}

// A backend that follows a theme answers the system colours, asked once and only for a colour.
TEST_F(Gdi, SystemColoursComeFromTheBackendsTheme) {
    // Being static, the counter can be used by the lambda below, which captures nothing.
    static int asked = 0;
    // Static as well, so that the backend is still there for as long as the pointer given to
    // setBackend may be kept.
    static const core::Backend themed = [] {
        // A copy of the headless backend with only the theme query replaced; all else behaves as
        // in the other tests.
        core::Backend b = headless::backend();
        b.themeColors = [](core::ThemeColors* c) {
            ++asked;
            *c = {RGB(246, 245, 244), RGB(46, 52, 54), RGB(255, 255, 254), RGB(0, 0, 1),
                  RGB(146, 149, 149)};
            return true;
        };
        return b;
    }();
    core::setBackend(&themed);
    // A static count outlives the test body, so it is cleared in case the test runs again in the
    // same process.
    asked = 0;
    COLORREF black = 0;
    core::brushColor(static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), &black);
    EXPECT_EQ(asked, 0) << "a saver's brushes need no theme";
    struct Case {
        int index;
        COLORREF color;
    };
    // The five colours all differ, so swapped fields would show. Window and text are one step off
    // pure white and black, which keeps plain defaults from passing.
    for (Case c : {Case{COLOR_BTNFACE, RGB(246, 245, 244)}, Case{COLOR_BTNTEXT, RGB(46, 52, 54)},
                   Case{COLOR_WINDOW, RGB(255, 255, 254)}, Case{COLOR_WINDOWTEXT, RGB(0, 0, 1)},
                   Case{17 /* COLOR_GRAYTEXT */, RGB(146, 149, 149)}}) {
        EXPECT_EQ(GetSysColor(c.index), c.color) << c.index;
        COLORREF brush = 0;
        ASSERT_TRUE(core::brushColor(GetSysColorBrush(c.index), &brush)) << c.index;
        EXPECT_EQ(brush, c.color) << c.index;
    }
    // Ten lookups, a colour and a brush for each of five indices, but one question to the backend:
    // the answer is kept.
    EXPECT_EQ(asked, 1);
}

// DeleteObject reports success on shared objects yet leaves them usable, so code that frees every
// brush it was handed cannot spoil them for others. Null is the one handle refused here.
TEST_F(Gdi, DeletingStockObjectsIsHarmless) {
    HGDIOBJ black = GetStockObject(BLACK_BRUSH);
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    EXPECT_TRUE(DeleteObject(black));
    EXPECT_TRUE(DeleteObject(face));
    COLORREF color = 0;
    EXPECT_TRUE(core::brushColor(static_cast<HBRUSH>(black), &color));
    EXPECT_TRUE(core::brushColor(face, &color));
    EXPECT_EQ(color, 0xF0F0F0u);
    EXPECT_FALSE(DeleteObject(nullptr));
}

// A LOGPALETTE with room for n entries, as Win32 callers allocate it.
struct LogPalette {
    explicit LogPalette(int n)
        : storage(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(n)) {
        get()->palVersion = 0x300;
        get()->palNumEntries = static_cast<WORD>(n);
        // Each channel follows a different rule, so a wrong index or swapped channels would show:
        // entry 73 is (73, 182, 36).
        for (int i = 0; i < n; ++i) {
            get()->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), static_cast<BYTE>(255 - i),
                                                 static_cast<BYTE>(i / 2), 0};
        }
    }
    // Points into storage, so it is valid only while this object lives and the vector is not
    // resized.
    LOGPALETTE* get() { return reinterpret_cast<LOGPALETTE*>(storage.data()); }
    std::vector<unsigned char> storage;
};

TEST_F(Gdi, CreatePaletteCopiesTheEntries) {
    LogPalette source(256);
    HPALETTE palette = CreatePalette(source.get());
    ASSERT_NE(palette, nullptr);
    source.get()->palPalEntry[73] = PALETTEENTRY{1, 2, 3, 0}; // the copy must not see this
    std::vector<PALETTEENTRY> entries = headless::paletteEntries(palette);
    ASSERT_EQ(entries.size(), 256u);
    // Both ends, their neighbour and entry 73, which must still read (73, 182, 36) and not the (1,
    // 2, 3) written to the source afterwards.
    for (int i : {0, 1, 73, 255}) {
        EXPECT_EQ(entries[static_cast<size_t>(i)].peRed, i);
        EXPECT_EQ(entries[static_cast<size_t>(i)].peGreen, 255 - i);
        EXPECT_EQ(entries[static_cast<size_t>(i)].peBlue, i / 2);
    }
    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_TRUE(headless::paletteEntries(palette).empty());
    EXPECT_FALSE(DeleteObject(palette)) << "already freed";
}

// Refuses a null pointer, a version other than 0x300 and a count of zero. Each request is
// otherwise well formed, so only the one defect can cause the null result.
TEST_F(Gdi, CreatePaletteRefusesMalformedRequests) {
    EXPECT_EQ(CreatePalette(nullptr), nullptr);
    LogPalette wrongVersion(4);
    wrongVersion.get()->palVersion = 0x200;
    EXPECT_EQ(CreatePalette(wrongVersion.get()), nullptr);
    LogPalette empty(1);
    empty.get()->palNumEntries = 0;
    EXPECT_EQ(CreatePalette(empty.get()), nullptr);
}

// SelectPalette returns the palette it replaces, which lets the test follow the DC from default to
// new, back to default and to new again. RealizePalette returns the number of entries mapped, 256
// for the new palette.
TEST_F(Gdi, SelectAndRealizePalette) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    LogPalette source(256);
    HPALETTE palette = CreatePalette(source.get());
    HPALETTE original = SelectPalette(dc, palette, FALSE);
    ASSERT_NE(original, nullptr) << "a DC starts with the default palette";
    EXPECT_EQ(RealizePalette(dc), 256u);
    EXPECT_EQ(headless::selectedPalette(dc), palette);
    EXPECT_EQ(SelectPalette(dc, original, FALSE), palette);
    EXPECT_EQ(RealizePalette(dc), 0u) << "the default palette maps nothing new";

    EXPECT_EQ(SelectPalette(dc, palette, FALSE), original);
    // Deletes the palette while it is still selected; the DC must fall back to its default
    // palette.
    EXPECT_TRUE(DeleteObject(palette));
    EXPECT_EQ(headless::selectedPalette(dc), original) << "a freed palette leaves no dangling DC";
    EXPECT_EQ(SelectPalette(dc, palette, FALSE), nullptr) << "a freed palette cannot be selected";
    EXPECT_EQ(SelectPalette(nullptr, original, FALSE), nullptr);
    EXPECT_EQ(RealizePalette(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
}

TEST_F(Gdi, ScreenDcCoversTheScreen) {
    // A screen that does not start at (0, 0) shows that the clip box has the screen's real
    // corners, not just its size.
    headless::setScreenRect(RECT{10, 20, 1290, 740});
    HDC dc = GetDC(nullptr);
    RECT box{};
    EXPECT_NE(GetClipBox(dc, &box), 0);
    EXPECT_EQ(box.left, 10);
    EXPECT_EQ(box.top, 20);
    EXPECT_EQ(box.right, 1290);
    EXPECT_EQ(box.bottom, 740);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0) << "a common DC is freed by its release";
    EXPECT_EQ(GetClipBox(dc, &box), 0);
}

// With CS_OWNDC the window has one DC for life: ReleaseDC succeeds but neither frees it nor resets
// its colours, and only destroying the window ends it.
TEST_F(Gdi, PrivateDcKeepsItsStateForTheWindowsLife) {
    HWND window = createWindow(CS_OWNDC, 320, 200);
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    // The setters return the previous colour, so these two lines also check the defaults, black
    // text on a white background.
    EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
    EXPECT_EQ(SetBkColor(dc, RGB(4, 5, 6)), RGB(255, 255, 255));
    EXPECT_EQ(ReleaseDC(window, dc), 1);

    EXPECT_EQ(GetDC(window), dc) << "one private DC";
    COLORREF text = 0;
    COLORREF background = 0;
    ASSERT_TRUE(core::dcColors(dc, &text, &background));
    EXPECT_EQ(text, RGB(1, 2, 3));
    EXPECT_EQ(background, RGB(4, 5, 6));
    RECT box{};
    EXPECT_NE(GetClipBox(dc, &box), 0);
    EXPECT_EQ(box.right - box.left, 320);
    EXPECT_EQ(box.bottom - box.top, 200);

    DestroyWindow(window);
    EXPECT_FALSE(core::dcColors(dc, &text, &background)) << "gone with its window";
    EXPECT_EQ(GetDC(window), nullptr);
}

// Without CS_OWNDC each GetDC starts afresh: the release ends the DC, and a colour set on it does
// not carry over to the next.
TEST_F(Gdi, CommonDcStartsWithDefaultsEveryTime) {
    HWND window = createWindow(0, 100, 50);
    HDC first = GetDC(window);
    ASSERT_NE(first, nullptr);
    SetTextColor(first, RGB(9, 9, 9));
    EXPECT_EQ(ReleaseDC(window, first), 1);
    EXPECT_EQ(SetTextColor(first, 0), 0xFFFFFFFFu) << "released: no longer a DC";

    HDC second = GetDC(window);
    // Both variables start with values other than the expected ones, so the check cannot pass
    // unless dcColors writes them.
    COLORREF text = 1;
    COLORREF background = 0;
    ASSERT_TRUE(core::dcColors(second, &text, &background));
    EXPECT_EQ(text, RGB(0, 0, 0));
    EXPECT_EQ(background, RGB(255, 255, 255));
    // A release with the wrong window must leave the DC alive, or the correct release on the next
    // line would fail.
    EXPECT_EQ(ReleaseDC(nullptr, second), 0) << "released only with its own window";
    EXPECT_EQ(ReleaseDC(window, second), 1);
    DestroyWindow(window);
}

} // namespace
