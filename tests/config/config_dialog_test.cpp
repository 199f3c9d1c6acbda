// The configuration dialog through the layer: what it shows, the numeric-field rule with every
// accepted value applied at once, the radio buttons, and OK as the only way to the store.
#include "render/render_state.h"
#include "scene/scene_state.h"
#include "tests/core/dialog_fixture.h"

#include "config/config_dialog.h"
#include "platform/gl.h"
#include "render/scene_setup.h"
#include "resources/resource_ids.h"
#include "scene/scene_settings.h"
#include "scene/swarms.h"
#include "tests/support/program_state.h"

namespace {

// Tests give their input in one step and check its effect in the next. The settings and swarms are
// globals, so a test can read them directly while the dialog is still open.
class ConfigDialogTest : public DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        testsupport::resetProgramState();
    }

    INT_PTR run(std::vector<Step> steps) {
        return runDialog(IDD_CONFIG, configDialogProc, std::move(steps));
    }

    static int position(HWND dialog, int spin) {
        // UDM_GETPOS returns the position in the low word and an error flag in the high word. The
        // largest value in use, 30000, fits the 16 bits.
        return LOWORD(SendDlgItemMessageA(dialog, spin, UDM_GETPOS, 0, 0));
    }

    // A current GL context on a window of the layer, as a saver has one; configuration mode has
    // none, and then the starfield cannot be seen.
    static HGLRC makeGlContextCurrent() {
        WNDCLASSA wc = {};
        // With CS_OWNDC the window keeps one device context for its whole life, so the pixel
        // format and the GL context stay with the same one.
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "StarfieldContext";
        RegisterClassA(&wc);
        HWND w = CreateWindowExA(0, "StarfieldContext", "", WS_POPUP, 0, 0, 64, 64, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
        HDC dc = GetDC(w);
        PIXELFORMATDESCRIPTOR pfd = {};
        pfd.nSize = sizeof pfd;
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.iPixelType = PFD_TYPE_RGBA;
        pfd.cColorBits = 24;
        // The pixel format has to be set before wglCreateContext(), which fails on a device
        // context without one.
        SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd);
        HGLRC context = wglCreateContext(dc);
        // Null means that there is no context to use, whichever call failed; a context that cannot
        // be made current is deleted here. Otherwise the caller owns the result and must release
        // and delete it.
        if (context != nullptr && !wglMakeCurrent(dc, context)) {
            wglDeleteContext(context);
            return nullptr;
        }
        return context;
    }

    // How many display lists exist among the names up to a few past the starfield's.
    static int listCount() {
        int lists = 0;
        // Starts at 1 because 0 is never a list name. Going 63 names past the current list also
        // finds one that a rebuild left behind under a nearby name: with the list at 1, names 1 to
        // 64 are tried.
        for (GLuint name = 1; name < renderState.starfieldList + 64; ++name) {
            lists += glIsList(name) ? 1 : 0;
        }
        return lists;
    }

    // The points the starfield list draws, counted in feedback mode inside a view of its cube.
    static size_t starCount() {
        // Points outside the view are clipped and leave no token, so both matrices are set here
        // rather than taken as they happen to be.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-16, 16, -16, 16, -16, 16);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        std::vector<GLfloat> buffer(1 << 16);
        // The buffer must be named before feedback mode is entered. Its 65536 floats have room for
        // 16384 points of four floats each; the 3375 expected below need 13500.
        glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        glCallList(renderState.starfieldList);
        const GLint used = glRenderMode(GL_RENDER);
        size_t points = 0;
        // In GL_3D format a point is its token followed by x, y and z, hence the step of 4, which
        // holds as long as the list draws nothing but points. If the buffer overflowed, used is
        // negative: the loop does not run and the result is 0.
        for (GLint i = 0; i < used; i += 4) {
            points += buffer[static_cast<size_t>(i)] == GL_POINT_TOKEN ? 1 : 0;
        }
        return used < 0 ? 0 : points;
    }

    // Tabs from OK to an edit field, which then has all of its text selected.
    static void tabTo(int edit) {
        // The tab order from OK is zephyls, chasers, density, which gives 1, 2 and 3 tabs. With
        // the focus anywhere else the same count ends in another field.
        int tabs = edit == IDC_NUM_ZEPHYLS ? 1 : edit == IDC_NUM_CHASERS ? 2 : 3;
        for (int i = 0; i < tabs; ++i) {
            headless::pressDialogKey(VK_TAB);
        }
    }
};

TEST_F(ConfigDialogTest, EmptyStoreShowsTheDefaults) {
    INT_PTR result = run({[](HWND dialog) {
        EXPECT_TRUE(headless::dialogItemChecked(IDC_CHASE));
        EXPECT_FALSE(headless::dialogItemChecked(IDC_ROTATE));
        EXPECT_FALSE(headless::dialogItemChecked(IDC_SNAPSHOT));
        EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "10");
        EXPECT_EQ(headless::dialogItemText(IDC_NUM_CHASERS), "25");
        EXPECT_EQ(headless::dialogItemText(IDC_DENSITY), "200");
        // A spin control keeps a position of its own besides the text of its field, so the two are
        // checked separately.
        EXPECT_EQ(position(dialog, IDC_ZEPHYLS_SPIN), 10);
        EXPECT_EQ(position(dialog, IDC_CHASERS_SPIN), 25);
        EXPECT_EQ(position(dialog, IDC_DENSITY_SPIN), 200);
        // tabTo() counts from here, so the tests that use it rely on this focus.
        EXPECT_EQ(headless::dialogFocusId(), IDOK);
        // The swarms follow the fields as soon as the dialog opens.
        EXPECT_EQ(sceneState.zephyls.size(), 10u);
        EXPECT_EQ(sceneState.chasers.size(), 25u);
        headless::clickDialogItem(IDCANCEL);
    }});
    // The dialog ends with 1 for Cancel as it does for OK, so the result cannot tell whether
    // anything was saved; only the store can.
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(storeHasKey());
}

// Every chaser looks for the nearest zephyl when it is made, so the zephyls must exist first.
TEST_F(ConfigDialogTest, AtOpeningEveryChaserTargetsTheNearestOfTheZephylsMadeBeforeIt) {
    run({[](HWND) {
        // These stop the step when a swarm has the wrong size; with no chasers the loop below
        // would pass without checking anything.
        ASSERT_EQ(sceneState.zephyls.size(), 10u);
        ASSERT_EQ(sceneState.chasers.size(), 25u);
        for (const Mover& c : sceneState.chasers) {
            // The search is repeated on a copy, which leaves the scene alone, and must agree with
            // the target chosen when the chaser was made. A chaser made before the zephyls would
            // have found no target.
            Mover nearest = c;
            nearest.retarget();
            EXPECT_NE(c.target, Mover::noTarget);
            EXPECT_EQ(c.target, nearest.target);
        }
    }});
}

TEST_F(ConfigDialogTest, ADensityChangeRebuildsTheStarfieldIntoOneList) {
    HGLRC context = makeGlContextCurrent();
    if (context == nullptr) {
        GTEST_SKIP() << "no GL context";
    }
    // List names belong to a context, so a name left over from elsewhere means nothing in this new
    // one.
    renderState.starfieldList = 0;
    run({[](HWND) {
             EXPECT_EQ(listCount(), 1);
             // A larger density value means fewer stars: 200 gives 1688, and 100 gives 3375 below,
             // twice as many to within one.
             EXPECT_EQ(starCount(), 1688u);
             tabTo(IDC_DENSITY);
             headless::pasteInDialog("100");
         },
         [](HWND) {
             EXPECT_EQ(listCount(), 1) << "the old list is gone";
             EXPECT_EQ(starCount(), 3375u);
         }});
    // The context is released before it is deleted, so that no deleted context stays current for
    // later tests.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
}

TEST_F(ConfigDialogTest, StoredValuesAreShown) {
    // The store is filled before run() because the dialog reads it as it opens. View mode 2 is the
    // snapshot button.
    storeValue("VIEW_MODE", 2);
    storeValue("NUM_ZEPHYLS", 3);
    storeValue("NUM_CHASERS", 4);
    storeValue("DENSITY", 30000);
    run({[](HWND dialog) {
        EXPECT_TRUE(headless::dialogItemChecked(IDC_SNAPSHOT));
        EXPECT_FALSE(headless::dialogItemChecked(IDC_CHASE));
        EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "3");
        EXPECT_EQ(headless::dialogItemText(IDC_NUM_CHASERS), "4");
        EXPECT_EQ(headless::dialogItemText(IDC_DENSITY), "30000");
        EXPECT_EQ(position(dialog, IDC_DENSITY_SPIN), 30000);
        EXPECT_EQ(sceneState.zephyls.size(), 3u);
        EXPECT_EQ(sceneState.chasers.size(), 4u);
    }});
}

TEST_F(ConfigDialogTest, TypingOverASelectedValueAppliesEveryValidPrefix) {
    INT_PTR result = run({[](HWND) { tabTo(IDC_NUM_ZEPHYLS); },
                          [](HWND) {
                              headless::DialogSelection all =
                                  headless::dialogItemSelection(IDC_NUM_ZEPHYLS);
                              // Tabbing into the field selects both characters of "10", so the "2"
                              // typed next replaces them instead of being added to them.
                              EXPECT_EQ(all.start, 0);
                              EXPECT_EQ(all.end, 2);
                              headless::typeInDialog("2");
                          },
                          [](HWND) {
                              // Each keystroke leaves a complete number in the field, so 2, 25 and
                              // 250 are applied one after the other and the swarm is resized each
                              // time, long before OK.
                              EXPECT_EQ(sceneState.sceneSettings.numZephyls, 2);
                              EXPECT_EQ(sceneState.zephyls.size(), 2u);
                              headless::typeInDialog("5");
                          },
                          [](HWND) {
                              EXPECT_EQ(sceneState.sceneSettings.numZephyls, 25);
                              EXPECT_EQ(sceneState.zephyls.size(), 25u);
                              headless::typeInDialog("0");
                          },
                          [](HWND) {
                              EXPECT_EQ(sceneState.sceneSettings.numZephyls, 250);
                              EXPECT_EQ(sceneState.zephyls.size(), 250u);
                              EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "250");
                              headless::clickDialogItem(IDOK);
                          }});
    EXPECT_EQ(result, 1);
    // OK writes all four settings, including the three that were never touched.
    EXPECT_EQ(storedValue("NUM_ZEPHYLS"), 250);
    EXPECT_EQ(storedValue("NUM_CHASERS"), 25);
    EXPECT_EQ(storedValue("DENSITY"), 200);
    EXPECT_EQ(storedValue("VIEW_MODE"), 0);
}

TEST_F(ConfigDialogTest, InvalidEntriesPutThePreviousValueBack) {
    // The swarms accept 1 to 500 and the density 1 to 30000. A refused entry restores both text
    // and setting, while an accepted one keeps its text as typed: "12abc" stays in the field
    // though the setting is 12, since reading stops at the first character that is not a digit.
    struct Case {
        int edit;
        const char* pasted; // over the whole selected text
        const char* shown;
        int32_t SceneSettings::*setting;
        int32_t value;
    } cases[] = {
        {IDC_NUM_ZEPHYLS, "0", "10", &SceneSettings::numZephyls, 10},
        {IDC_NUM_ZEPHYLS, "501", "10", &SceneSettings::numZephyls, 10},
        {IDC_NUM_CHASERS, "501", "25", &SceneSettings::numChasers, 25},
        {IDC_NUM_CHASERS, "", "25", &SceneSettings::numChasers, 25},
        {IDC_DENSITY, "30001", "200", &SceneSettings::density, 200},
        {IDC_DENSITY, "-5", "200", &SceneSettings::density, 200},
        // Only the first nine characters count: nine zeros and a 1 read as 0.
        {IDC_NUM_ZEPHYLS, "0000000001", "10", &SceneSettings::numZephyls, 10},
        {IDC_NUM_ZEPHYLS, "000000001", "000000001", &SceneSettings::numZephyls, 1},
        {IDC_DENSITY, "12abc", "12abc", &SceneSettings::density, 12},
        {IDC_NUM_ZEPHYLS, "12abc", "12abc", &SceneSettings::numZephyls, 12},
        {IDC_NUM_CHASERS, "500", "500", &SceneSettings::numChasers, 500},
        {IDC_DENSITY, "30000", "30000", &SceneSettings::density, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.edit) + " <- \"" + c.pasted + "\"");
        // The settings outlive a run, and with an empty store the dialog opens with whatever they
        // hold. The reset makes every case start from 10, 25 and 200.
        sceneState.sceneSettings = SceneSettings();
        run({[&c](HWND) {
                 tabTo(c.edit);
                 headless::pasteInDialog(c.pasted);
             },
             [&c](HWND) {
                 EXPECT_EQ(headless::dialogItemText(c.edit), c.shown);
                 EXPECT_EQ(sceneState.sceneSettings.*c.setting, c.value);
             }});
    }
    // The last case but one made 500 chasers; 25 shows that opening the dialog again brought the
    // swarm back to the reset settings.
    EXPECT_EQ(sceneState.chasers.size(), 25u);
}

TEST_F(ConfigDialogTest, TypedZeroAndDeletedDigitsRevertAtOnce) {
    run({[](HWND) {
             tabTo(IDC_NUM_CHASERS);
             headless::typeInDialog("0");
         },
         [](HWND) {
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_CHASERS), "25");
             // The second argument holds Shift, so the focus goes back from the chasers to the
             // zephyls. Their "10" is then selected, Backspace empties the field, and an empty
             // field is refused like a zero.
             headless::pressDialogKey(VK_TAB, true);
             headless::pressDialogKey(VK_BACK);
         },
         [](HWND) {
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "10");
             EXPECT_EQ(sceneState.sceneSettings.numZephyls, 10);
             EXPECT_EQ(sceneState.zephyls.size(), 10u);
         }});
}

TEST_F(ConfigDialogTest, CurrentValuesOutOfRangeAreBroughtIntoRangeInsteadOfRecursing) {
    // Putting the previous value back cannot help when that value is itself refused: the restored
    // text would be checked and restored again without end. Instead the nearest bound is taken, 1
    // for 0 and 30000 for 40000.
    sceneState.sceneSettings.numZephyls = 0;
    sceneState.sceneSettings.density = 40000;
    run({[](HWND) {
        EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "1");
        EXPECT_EQ(headless::dialogItemText(IDC_DENSITY), "30000");
        EXPECT_EQ(sceneState.sceneSettings.numZephyls, 1);
        EXPECT_EQ(sceneState.zephyls.size(), 1u);
    }});
}

TEST_F(ConfigDialogTest, ArrowsStopAtTheBounds) {
    // The rows that step to 499 and 2 show that the arrows do work, so that the rows at a bound do
    // not pass merely because a click had no effect.
    struct Case {
        const char* store;
        int32_t stored;
        int edit;
        int spin;
        bool up;
        const char* shown;
    } cases[] = {
        {"NUM_ZEPHYLS", 500, IDC_NUM_ZEPHYLS, IDC_ZEPHYLS_SPIN, true, "500"},
        {"NUM_ZEPHYLS", 500, IDC_NUM_ZEPHYLS, IDC_ZEPHYLS_SPIN, false, "499"},
        {"NUM_ZEPHYLS", 1, IDC_NUM_ZEPHYLS, IDC_ZEPHYLS_SPIN, false, "1"},
        {"NUM_CHASERS", 1, IDC_NUM_CHASERS, IDC_CHASERS_SPIN, true, "2"},
        {"DENSITY", 30000, IDC_DENSITY, IDC_DENSITY_SPIN, true, "30000"},
        {"DENSITY", 1, IDC_DENSITY, IDC_DENSITY_SPIN, false, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.store) + (c.up ? " up from " : " down from ") +
                     std::to_string(c.stored));
        sceneState.sceneSettings = SceneSettings();
        // Values stored by earlier cases remain, but each case overwrites its own key and looks
        // only at the field that belongs to it.
        storeValue(c.store, c.stored);
        run({[&c](HWND) { headless::clickDialogArrow(c.spin, c.up); },
             [&c](HWND) {
                 EXPECT_EQ(headless::dialogItemText(c.edit), c.shown);
                 EXPECT_EQ(headless::dialogFocusId(), IDOK) << "the arrows take no focus";
             }});
    }
}

TEST_F(ConfigDialogTest, ArrowKeysInAFieldStepItsValue) {
    run({[](HWND) {
             tabTo(IDC_NUM_CHASERS);
             // Two steps up and one down from 25 give 26, and the swarm follows the keys just as
             // it follows typed text.
             headless::pressDialogKey(VK_UP);
             headless::pressDialogKey(VK_UP);
             headless::pressDialogKey(VK_DOWN);
         },
         [](HWND) {
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_CHASERS), "26");
             EXPECT_EQ(sceneState.sceneSettings.numChasers, 26);
             EXPECT_EQ(sceneState.chasers.size(), 26u);
         }});
}

TEST_F(ConfigDialogTest, ViewModeOutsideTheRadiosIsKeptAndSaved) {
    // The buttons stand for 0, 1 and 2. Any other number checks none of them, and OK must write it
    // back unchanged, right up to both ends of the 32-bit range.
    for (int32_t mode : {7, -1, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(mode);
        sceneState.sceneSettings = SceneSettings();
        storeValue("VIEW_MODE", mode);
        INT_PTR result = run({[](HWND) {
            for (int id : {IDC_CHASE, IDC_ROTATE, IDC_SNAPSHOT}) {
                EXPECT_FALSE(headless::dialogItemChecked(id)) << id;
            }
            headless::clickDialogItem(IDOK);
        }});
        EXPECT_EQ(result, 1);
        EXPECT_EQ(storedValue("VIEW_MODE"), mode);
    }
}

TEST_F(ConfigDialogTest, RadioButtonsSetTheViewMode) {
    run({[](HWND) { headless::clickDialogItem(IDC_ROTATE); },
         [](HWND) {
             // The mode changes with the click itself, before OK; Enter in the last step then acts
             // as OK and stores the 2.
             EXPECT_EQ(sceneState.sceneSettings.viewMode, 1);
             EXPECT_FALSE(headless::dialogItemChecked(IDC_CHASE));
             headless::clickDialogItem(IDC_SNAPSHOT);
         },
         [](HWND) {
             EXPECT_EQ(sceneState.sceneSettings.viewMode, 2);
             headless::pressDialogKey(VK_RETURN);
         }});
    EXPECT_EQ(storedValue("VIEW_MODE"), 2);
}

TEST_F(ConfigDialogTest, CancelEscAndTheCloseBoxWriteNothing) {
    struct Case {
        const char* what;
        std::function<void()> end;
    } cases[] = {
        {"Cancel", [] { headless::clickDialogItem(IDCANCEL); }},
        {"Esc", [] { headless::pressDialogKey(VK_ESCAPE); }},
        {"the close box", [] { headless::pressDialogCloseBox(); }},
    };
    // A value other than the default is stored, so an unwanted write would show either as the
    // typed 7 or as the default 25 in place of 40.
    storeValue("NUM_CHASERS", 40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sceneState.sceneSettings = SceneSettings();
        INT_PTR result = run({[](HWND) {
                                  tabTo(IDC_NUM_CHASERS);
                                  headless::typeInDialog("7");
                                  headless::clickDialogItem(IDC_ROTATE);
                              },
                              [&c](HWND) {
                                  // The 7 has already reached the scene when the dialog is closed:
                                  // cancelling is about the store, not about undoing what was
                                  // applied.
                                  EXPECT_EQ(sceneState.sceneSettings.numChasers, 7);
                                  c.end();
                              }});
        EXPECT_EQ(result, 1);
        EXPECT_EQ(storedValue("NUM_CHASERS"), 40);
        // Keys that were absent must stay absent, so that cancelling does not write defaults or
        // the clicked view mode either.
        EXPECT_EQ(storedValue("NUM_ZEPHYLS"), std::nullopt);
        EXPECT_EQ(storedValue("VIEW_MODE"), std::nullopt);
    }
    // Opening again shows what the store held before.
    run({[](HWND) { EXPECT_EQ(headless::dialogItemText(IDC_NUM_CHASERS), "40"); }});
}

TEST_F(ConfigDialogTest, TabbingRunsTheRuleAtEveryFocusChangeAndKeepsTheValues) {
    // The fields still show 10, 25 and 200; the settings are changed behind their back, so each
    // run of the rule shows by putting a field's value back into its setting.
    auto drift = [] {
        // 3 is valid for every setting but differs from what each field shows, so a setting that
        // still reads 3 tells that the rule has not run for its field.
        sceneState.sceneSettings.numZephyls = 3;
        sceneState.sceneSettings.numChasers = 3;
        sceneState.sceneSettings.density = 3;
    };
    run({[drift](HWND) {
             drift();
             headless::pressDialogKey(VK_TAB);
         },
         [drift](HWND) {
             EXPECT_EQ(headless::dialogFocusId(), IDC_NUM_ZEPHYLS);
             EXPECT_EQ(sceneState.sceneSettings.numZephyls, 10) << "EN_SETFOCUS";
             EXPECT_EQ(sceneState.sceneSettings.numChasers, 3);
             drift();
             headless::pressDialogKey(VK_TAB);
         },
         [drift](HWND) {
             // One Tab runs the rule twice, for the field that loses the focus and for the one
             // that gets it. The density is not involved yet and keeps its 3.
             EXPECT_EQ(sceneState.sceneSettings.numZephyls, 10) << "EN_KILLFOCUS";
             EXPECT_EQ(sceneState.sceneSettings.numChasers, 25) << "EN_SETFOCUS";
             EXPECT_EQ(sceneState.sceneSettings.density, 3);
             drift();
             headless::pressDialogKey(VK_TAB);
             // The two tabs lead from the chasers through the density to Cancel, so the chasers
             // are restored on leaving and the density while the focus passes through it.
             headless::pressDialogKey(VK_TAB);
         },
         [](HWND) {
             EXPECT_EQ(headless::dialogFocusId(), IDCANCEL);
             EXPECT_EQ(sceneState.sceneSettings.numChasers, 25);
             EXPECT_EQ(sceneState.sceneSettings.density, 200);
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_ZEPHYLS), "10");
             EXPECT_EQ(headless::dialogItemText(IDC_NUM_CHASERS), "25");
             EXPECT_EQ(headless::dialogItemText(IDC_DENSITY), "200");
         }});
}

} // namespace
