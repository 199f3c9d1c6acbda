// Scene set-up on a real Mesa context: the fixed state read back from GL, the starfield list and
// its points, and the seeding and warm-up of the swarms.
#include "render/render_state.h"
#include "scene/scene_state.h"
#include "tests/render/gl_fixture.h"

#include "scene/star_points.h"
#include "tests/scene/draw_count.h"

#include <array>
#include <cmath>
#include <ctime>

namespace {

constexpr float starRange = 16.0f;

// Room for one value only. GL writes as many values as the name has, so callers read GL_VIEWPORT
// (four) and GL_POLYGON_MODE (two) into arrays of their own.
GLint getInt(GLenum name) {
    GLint v = 0;
    glGetIntegerv(name, &v);
    return v;
}

float getFloat(GLenum name) {
    GLfloat v = 0;
    glGetFloatv(name, &v);
    return v;
}

std::array<float, 16> getMatrix(GLenum name) {
    std::array<float, 16> m{};
    glGetFloatv(name, m.data());
    return m;
}

// The projection gluPerspective documents, column-major, in double precision.
std::array<double, 16> perspective(double fovy, double aspectRatio, double zNear, double zFar) {
    // Half the vertical angle in radians is fovy * pi / 360. For 120 degrees that is 60, tan 60 is
    // about 1.732, and f comes to about 0.577.
    const double f = 1.0 / std::tan(fovy * M_PI / 360.0);
    std::array<double, 16> m{};
    m[0] = f / aspectRatio;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    m[11] = -1.0;
    m[14] = 2.0 * zFar * zNear / (zNear - zFar);
    return m;
}

// The starfield list's points in object coordinates, read back through feedback.
std::vector<Vec4> listedStars() {
    // Replaces the viewport, projection and modelview and does not put them back, so a test must
    // read those before it calls this. The identity modelview makes eye coordinates equal object
    // coordinates.
    orthoView(starRange);
    std::vector<Vec4> points;
    // The range of 16 leaves a margin around the generator's 15, since feedback returns no token
    // for a clipped point and the count would fall short.
    for (const FedPrimitive& p : feedback([] { glCallList(renderState.starfieldList); })) {
        EXPECT_EQ(p.kind, static_cast<GLenum>(GL_POINT_TOKEN));
        points.push_back(eyePoint(p.vertices[0], starRange));
    }
    return points;
}

// The points the shared generator yields for a density from the random source's start state.
std::vector<Vec4> generatedStars(int32_t density) {
    // Reseeds the shared random source, so whatever a test wants from its own seed has to be built
    // before this call.
    rng::srand(1);
    std::vector<Vec4> points;
    generateStarPoints(15.0f, starStep(density),
                       [&](float x, float y, float z) { points.emplace_back(x, y, z, 1.0f); });
    return points;
}

// The tolerance is absolute and applies to each axis; 0 demands equal values. The w component is
// not compared.
void expectNear(const Vec4& a, const Vec4& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

} // namespace

using SceneSetupTest = GlTest;

TEST_F(SceneSetupTest, LeavesTheFixedStateInTheContext) {
    // A camera and a modelview that an earlier scene moved: set-up itself puts both back.
    renderState.camera.angleX = 30;
    renderState.camera.angleY = 60;
    renderState.camera.angleZ = 90;
    renderState.camera.scale = -2;
    renderState.camera.translation = Vec4(1, 2, 3, 1);
    glTranslatef(1, 2, 3);
    setupScene();

    EXPECT_EQ(getInt(GL_SHADE_MODEL), GL_SMOOTH);
    // Front and back faces each have a mode, so GL writes two values here.
    GLint polygonMode[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, polygonMode);
    EXPECT_EQ(polygonMode[0], GL_FILL);
    EXPECT_EQ(polygonMode[1], GL_FILL);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(getInt(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(getInt(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(getFloat(GL_LINE_WIDTH), 2.0f);
    EXPECT_TRUE(glIsEnabled(GL_LINE_SMOOTH));
    EXPECT_EQ(getInt(GL_LINE_SMOOTH_HINT), GL_NICEST);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_EQ(getInt(GL_CULL_FACE_MODE), GL_BACK);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(getInt(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(getFloat(GL_POINT_SIZE), 2.0f);

    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_EQ(getInt(GL_FOG_MODE), GL_EXP);
    EXPECT_FLOAT_EQ(getFloat(GL_FOG_DENSITY), 0.18f);
    std::array<float, 4> fog{}, clear{};
    glGetFloatv(GL_FOG_COLOR, fog.data());
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear.data());
    EXPECT_EQ(fog, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(clear, (std::array<float, 4>{0, 0, 0, 1}));

    // The view values still hold their start size: the window's first resize comes later.
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    // A 12 x 12 view is square, hence the aspect of 1.0 in the projection expected below.
    EXPECT_EQ(viewport[2], 12);
    EXPECT_EQ(viewport[3], 12);
    EXPECT_EQ(getInt(GL_MATRIX_MODE), GL_MODELVIEW);
    const std::array<float, 16> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(getMatrix(GL_MODELVIEW_MATRIX), identity);
    const std::array<float, 16> projection = getMatrix(GL_PROJECTION_MATRIX);
    const std::array<double, 16> expected = perspective(120.0, 1.0, 0.1, 100.0);
    // GL hands back floats while the expected values are doubles, so the elements are compared
    // within a tolerance and not for equality.
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(projection[i], expected[i], 1e-6) << "projection element " << i;
    }

    EXPECT_EQ(renderState.camera.angleX, 0.0f);
    EXPECT_EQ(renderState.camera.angleY, 0.0f);
    EXPECT_EQ(renderState.camera.angleZ, 0.0f);
    EXPECT_EQ(renderState.camera.scale, 1.0f);
    EXPECT_EQ(renderState.camera.translation.x, 0.0f);
    EXPECT_EQ(renderState.camera.translation.y, 0.0f);
    EXPECT_EQ(renderState.camera.translation.z, -3.0f);
}

TEST_F(SceneSetupTest, LoadProjectionFollowsTheViewValues) {
    renderState.viewWidth = 800;
    renderState.viewHeight = 600;
    // The aspect is a value of its own, so it is set along with the sizes. At 4:3 element 0
    // becomes 0.577 / 1.333, about 0.433, while element 5 stays at 0.577.
    renderState.aspect = 800.0f / 600.0f;
    // Starting in projection mode gives the later GL_MATRIX_MODE check its meaning: loadProjection
    // itself has to switch back to the modelview.
    glMatrixMode(GL_PROJECTION);
    glTranslatef(1, 2, 3); // leftovers that loadProjection must replace
    loadProjection();
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(viewport[3], 600);
    EXPECT_EQ(getInt(GL_MATRIX_MODE), GL_MODELVIEW);
    const std::array<float, 16> projection = getMatrix(GL_PROJECTION_MATRIX);
    const std::array<double, 16> expected =
        perspective(120.0, static_cast<double>(renderState.aspect), 0.1, 100.0);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(projection[i], expected[i], 1e-6) << "projection element " << i;
    }
}

TEST_F(SceneSetupTest, StarfieldListHoldsTheGeneratorsPoints) {
    struct Case {
        int32_t density;
        size_t points;
    };
    // A larger density means fewer stars, roughly in inverse proportion. The case of 1 is the
    // heaviest: 337202 points at 8 floats each (a token and 7 values) take 2697616 floats, which
    // fit the 4194304 of feedback's default buffer.
    for (const Case c : {Case{1, 337202}, Case{200, 1688}, Case{30000, 12}}) {
        SCOPED_TRACE(c.density);
        sceneState.sceneSettings.density = c.density;
        // The same seed as in generatedStars. Both runs must start from one state, or the
        // coordinates would differ.
        rng::srand(1);
        buildStarfield();
        const std::vector<Vec4> listed = listedStars();
        const std::vector<Vec4> generated = generatedStars(c.density);
        // Both counts are asserted before the loop, which indexes the two vectors with one i.
        ASSERT_EQ(listed.size(), c.points);
        ASSERT_EQ(generated.size(), c.points);
        for (size_t i = 0; i < listed.size(); ++i) {
            // Listed points went through window coordinates and back, so rounding rules out an
            // exact match.
            if (std::fabs(listed[i].x - generated[i].x) > 1e-4f ||
                std::fabs(listed[i].y - generated[i].y) > 1e-4f ||
                std::fabs(listed[i].z - generated[i].z) > 1e-4f) {
                ADD_FAILURE() << "point " << i << " differs";
                // One report is enough; a shifted sequence could otherwise fail for each of 337202
                // points.
                break;
            }
        }
    }
}

TEST_F(SceneSetupTest, SetupBuildsTheStarfieldBeforeSeedingAndThenSeedsWithTheTime) {
    sceneState.sceneSettings.numZephyls = 3;
    sceneState.sceneSettings.numChasers = 4;
    // The clock may tick over during setupScene, so its seed can be any second from before to
    // after, both included.
    const auto before = static_cast<uint32_t>(std::time(nullptr));
    setupScene();
    const auto after = static_cast<uint32_t>(std::time(nullptr));

    const std::vector<Vec4> stars = listedStars();
    ASSERT_EQ(stars.size(), 1688u);
    // Fixed coordinates can hold on every run only if the stars are drawn before the time seeds
    // the random source.
    expectNear(stars[0], Vec4(1.7f, -10.9f, -11.6f, 1), 1e-4f, "first star");
    expectNear(stars[1], Vec4(11.9f, -5.0f, -2.6f, 1), 1e-4f, "second star");
    expectNear(stars[2], Vec4(10.8f, -7.2f, 11.2f, 1), 1e-4f, "third star");

    // A copy, because the search below refills the live swarms for each seed it tries.
    const std::vector<Mover> seen = sceneState.chasers;
    bool matched = false;
    for (uint32_t seed = before; seed <= after && !matched; ++seed) {
        sceneState.zephyls.clear();
        sceneState.chasers.clear();
        populateScene(seed);
        // The size test comes first and guards the index 3, the last of the four chasers. Equal
        // seeds repeat the same arithmetic, so exact comparison works.
        matched = sceneState.chasers.size() == seen.size() &&
                  sceneState.chasers[3].position.x == seen[3].position.x &&
                  sceneState.chasers[3].position.z == seen[3].position.z;
    }
    EXPECT_TRUE(matched) << "the swarms follow no seed between " << before << " and " << after;
}

TEST_F(SceneSetupTest, RebuildingTheStarfieldLeavesExactlyOneList) {
    setupScene();
    const GLuint first = renderState.starfieldList;
    ASSERT_TRUE(glIsList(first));
    sceneState.sceneSettings.density = 100;
    buildStarfield();
    const GLuint second = renderState.starfieldList;
    EXPECT_TRUE(glIsList(second));
    // GL may hand out a freed name again, so the two names can be equal. If they differ, the old
    // list must be gone.
    EXPECT_TRUE(first == second || !glIsList(first));
    int lists = 0;
    // List names start at 1, as 0 is never a valid one. The scan runs 63 names past the current
    // list to catch strays.
    for (GLuint name = 1; name < second + 64; ++name) {
        lists += glIsList(name) ? 1 : 0;
    }
    EXPECT_EQ(lists, 1);
    // Twice the stars of density 200 (1688), which shows that the list holds the new density's
    // points.
    EXPECT_EQ(listedStars().size(), 3375u);
}

// Densities below 1 never come from the settings; the starfield must still end.
TEST_F(SceneSetupTest, NonPositiveDensityGivesOneStar) {
    for (const int32_t density : {0, -7}) {
        sceneState.sceneSettings.density = density;
        buildStarfield();
        EXPECT_EQ(listedStars().size(), 1u) << "density " << density;
    }
}

// Zephyls stepped first, or a pass too many or too few, would leave other positions.
TEST_F(SceneSetupTest, WarmUpStepsEveryChaserThenEveryZephylFiftyTimes) {
    sceneState.sceneSettings.numZephyls = 2;
    sceneState.sceneSettings.numChasers = 3;
    // The reference run, built by hand. Zephyls are synced before chasers because every draw
    // advances one shared random state, so the order decides which swarm gets which draws.
    rng::srand(4242);
    syncZephyls();
    syncChasers();
    // Each pass finishes all chasers before any zephyl moves, so chasers steer by the zephyl
    // positions of the pass before. Five bodies over 50 passes make 250 steps.
    for (int pass = 0; pass < 50; ++pass) {
        for (Mover& m : sceneState.chasers) {
            m.step();
        }
        for (Mover& m : sceneState.zephyls) {
            m.step();
        }
    }
    const std::vector<Mover> z = sceneState.zephyls;
    const std::vector<Mover> c = sceneState.chasers;
    // Comparing the final random state as well catches an extra or missing draw that happens to
    // leave the positions alone.
    const uint32_t drawn = rng::state();
    sceneState.zephyls.clear();
    sceneState.chasers.clear();

    populateScene(4242);
    ASSERT_EQ(sceneState.zephyls.size(), z.size());
    ASSERT_EQ(sceneState.chasers.size(), c.size());
    for (size_t i = 0; i < c.size(); ++i) {
        // Zero tolerance: the same steps in the same order from the same seed must give identical
        // floats.
        expectNear(sceneState.chasers[i].position, c[i].position, 0.0f, "chaser");
    }
    for (size_t i = 0; i < z.size(); ++i) {
        expectNear(sceneState.zephyls[i].position, z[i].position, 0.0f, "zephyl");
    }
    EXPECT_EQ(rng::state(), drawn);
    // Warm-up moves bodies without counting frames, so the first tick still sees frame 0, where
    // Rotate starts at angle 0 and Snapshot draws its first angles.
    EXPECT_EQ(renderState.frameCount, 0u);
    EXPECT_EQ(renderState.camera.scale, 1.0f);
}

TEST_F(SceneSetupTest, EmptySwarmsMakeNoDraws) {
    sceneState.sceneSettings.numZephyls = 0;
    sceneState.sceneSettings.numChasers = 0;
    populateScene(777);
    // The state right after seeding is the seed itself, so no draws since 777 means that
    // populateScene seeded and then left the source alone.
    EXPECT_EQ(drawsSince(777), 0);
    EXPECT_TRUE(sceneState.zephyls.empty());
    EXPECT_TRUE(sceneState.chasers.empty());
}
