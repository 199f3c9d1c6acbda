// Ticks and frames on a real Mesa context: the camera tables of the three view modes, the drawn
// transform read back through feedback, the trail strips and their order, and the pixels.
#include "render/render_state.h"
#include "scene/scene_state.h"
#include "tests/render/gl_fixture.h"

#include "tests/scene/draw_count.h"

#include <cmath>

namespace {

constexpr float range = 8.0f;

// One draw of the random source from state s, advancing s.
int drawFrom(uint32_t& s) {
    s = s * 214013u + 2531011u;
    return static_cast<int>((s >> 16) & 0x7fffu);
}

// Rotation of v by deg degrees about one axis (0 x, 1 y, 2 z), as glRotatef documents it.
Vec4 rotated(const Vec4& v, int axis, double deg) {
    const double a = deg * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double x = v.x, y = v.y, z = v.z;
    switch (axis) {
    case 0:
        return Vec4(v.x, static_cast<float>(c * y - s * z), static_cast<float>(s * y + c * z), 1);
    case 1:
        return Vec4(static_cast<float>(c * x + s * z), v.y, static_cast<float>(-s * x + c * z), 1);
    default:
        return Vec4(static_cast<float>(c * x - s * y), static_cast<float>(s * x + c * y), v.z, 1);
    }
}

// Where the Rotate and Snapshot camera puts an object point: scaled, turned about z, y and x,
// then translated.
Vec4 orbitCamera(const Vec4& v) {
    Vec4 p(v.x * renderState.camera.scale, v.y * renderState.camera.scale,
           v.z * renderState.camera.scale, 1);
    p = rotated(p, 2, renderState.camera.angleZ);
    p = rotated(p, 1, renderState.camera.angleY);
    p = rotated(p, 0, renderState.camera.angleX);
    return Vec4(p.x + renderState.camera.translation.x, p.y + renderState.camera.translation.y,
                p.z + renderState.camera.translation.z, 1);
}

void expectNear(const Vec4& a, const Vec4& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
    EXPECT_NEAR(a.z, b.z, 1e-4) << what;
}

Mover moverAt(Vec4 position, Vec4 color, bool zephyl) {
    Mover m;
    m.isZephyl = zephyl;
    m.position = position;
    m.color = color;
    m.speed = Vec4(0.05f, 0.05f, 0.05f, 0);
    for (int i = 0; i < Mover::trailSlots; ++i) {
        const float t = static_cast<float>(i) * 0.02f;
        m.trail[static_cast<size_t>(i)] = Vec4(position.x + t, position.y - t, position.z, 0);
    }
    return m;
}

} // namespace

class FrameTest : public GlTest {
  protected:
    // Replaces the starfield by a list of the given points, so the camera's transform of each can
    // be read back from a frame.
    void markerStars(const std::vector<Vec4>& points) {
        renderState.starfieldList = glGenLists(1);
        glNewList(renderState.starfieldList, GL_COMPILE);
        glBegin(GL_POINTS);
        for (const Vec4& p : points) {
            glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
        glEndList();
    }

    // The eye-space points of the frame's point primitives, in drawing order.
    std::vector<Vec4> framePoints() {
        orthoView(range);
        std::vector<Vec4> out;
        for (const FedPrimitive& p : feedback(drawFrame)) {
            if (p.kind == GL_POINT_TOKEN) {
                out.push_back(eyePoint(p.vertices[0], range));
            }
        }
        return out;
    }

    const std::vector<Vec4> basis = {Vec4(0, 0, 0, 1), Vec4(1, 0, 0, 1), Vec4(0, 1, 0, 1),
                                     Vec4(0, 0, 1, 1)};
};

TEST_F(FrameTest, RotateFollowsTheFrameCounter) {
    struct Case {
        uint32_t f;
        float angleX, angleY, angleZ, scale;
    };
    const Case cases[] = {
        {0, 0, 0, 0, -1},
        {90, 45, 90, 22.5f, 0},
        {270, 135, 270, 67.5f, -2},
        {720, 0, 0, 180, -1},
        {4294967295u, 127.5f, 255, 63.75f,
         static_cast<float>(std::sin(255 * static_cast<double>(0.017453292f)) - 1)}};
    sceneState.sceneSettings.viewMode = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f);
        renderState.frameCount = c.f;
        tickScene();
        EXPECT_EQ(renderState.camera.angleX, c.angleX);
        EXPECT_EQ(renderState.camera.angleY, c.angleY);
        EXPECT_EQ(renderState.camera.angleZ, c.angleZ);
        EXPECT_NEAR(renderState.camera.scale, c.scale, 1e-6);
        EXPECT_EQ(renderState.camera.translation.z, -3.0f);
        EXPECT_EQ(renderState.frameCount, c.f + 1u);
    }
    EXPECT_EQ(renderState.frameCount, 0u); // wrapped
    tickScene();
    EXPECT_EQ(renderState.camera.angleX, 0.0f);
}

TEST_F(FrameTest, RotateFrameScalesTurnsAndMovesTheScene) {
    sceneState.sceneSettings.viewMode = 1;
    markerStars(basis);
    for (const uint32_t f : {270u, 90u, 1000u}) {
        SCOPED_TRACE(f);
        renderState.frameCount = f;
        tickScene();
        const std::vector<Vec4> seen = framePoints();
        ASSERT_EQ(seen.size(), basis.size());
        for (size_t i = 0; i < basis.size(); ++i) {
            expectNear(seen[i], orbitCamera(basis[i]), "basis point");
        }
    }
}

TEST_F(FrameTest, SnapshotDrawsNewAnglesEveryFiveHundredTicks) {
    sceneState.sceneSettings.viewMode = 2;
    markerStars(basis);
    rng::srand(99);
    uint32_t expected = 99;
    for (uint32_t f = 0; f <= 1000; ++f) {
        const uint32_t before = rng::state();
        tickScene();
        if (f % 500 == 0) {
            SCOPED_TRACE(f);
            ASSERT_EQ(drawsSince(before), 3);
            EXPECT_EQ(renderState.camera.angleX,
                      static_cast<float>(drawFrom(expected) % 3600) * 0.1f);
            EXPECT_EQ(renderState.camera.angleY,
                      static_cast<float>(drawFrom(expected) % 3600) * 0.1f);
            EXPECT_EQ(renderState.camera.angleZ,
                      static_cast<float>(drawFrom(expected) % 3600) * 0.1f);
            const std::vector<Vec4> seen = framePoints();
            ASSERT_EQ(seen.size(), basis.size());
            for (size_t i = 0; i < basis.size(); ++i) {
                expectNear(seen[i], orbitCamera(basis[i]), "basis point");
            }
        } else if (drawsSince(before) != 0) {
            FAIL() << "tick " << f << " drew from the random source";
        }
    }
    EXPECT_EQ(renderState.camera.scale, 1.0f);
    EXPECT_EQ(renderState.camera.translation.z, -3.0f);
}

TEST_F(FrameTest, ChaseLooksAtTheFirstChaserFromOneUnitBehind) {
    sceneState.sceneSettings.viewMode = 0;
    Mover first = moverAt(Vec4(1, 2, 3, 0), Vec4(1, 1, 1, 1), false);
    first.heading = Vec4(0.6f, 0, 0.8f, 0);
    sceneState.chasers = {first, moverAt(Vec4(-4, 0, 1, 0), Vec4(1, 1, 1, 1), false)};
    sceneState.chasers[1].heading = Vec4(0, 1, 0, 0);
    sceneState.zephyls = {moverAt(Vec4(3, 3, 3, 0), Vec4(1, 0, 0, 1), true)};
    const Vec4 p = first.position, h = first.heading;
    markerStars({p, p - h, Vec4(p.x, p.y + 0.5f, p.z, 1)});

    tickScene(); // moves every body but never the camera record
    EXPECT_EQ(renderState.camera.scale, 1.0f);
    sceneState.chasers[0].position = p;
    sceneState.chasers[0].heading = h;

    const std::vector<Vec4> seen = framePoints();
    ASSERT_EQ(seen.size(), 3u);
    expectNear(seen[0], Vec4(0, 0, -1, 1), "centre");
    expectNear(seen[1], Vec4(0, 0, 0, 1), "eye");
    expectNear(seen[2], Vec4(0, 0.5f, -1, 1), "up");
}

// Chase with no chaser to follow, and modes that do not exist, draw the scene from its origin.
TEST_F(FrameTest, NoCameraWithoutAChaserOrForAnUnknownMode) {
    markerStars(basis);
    for (const int32_t mode : {0, 3, -1}) {
        SCOPED_TRACE(mode);
        sceneState.sceneSettings.viewMode = mode;
        renderState.camera.angleX = 10;
        renderState.camera.scale = 0.5f;
        sceneState.zephyls = {moverAt(Vec4(1, 1, 1, 0), Vec4(1, 0, 0, 1), true)};
        renderState.frameCount = 500;
        tickScene();
        EXPECT_EQ(renderState.camera.angleX, 10.0f);
        EXPECT_EQ(renderState.camera.scale, 0.5f);
        EXPECT_EQ(renderState.frameCount, 501u);
        EXPECT_NE(sceneState.zephyls[0].position.x, 1.0f) << "ticks still move the bodies";
        const std::vector<Vec4> seen = framePoints();
        ASSERT_EQ(seen.size(), basis.size());
        for (size_t i = 0; i < basis.size(); ++i) {
            expectNear(seen[i], basis[i], "basis point");
        }
    }
}

TEST_F(FrameTest, TrailStripRunsFromTheSecondOldestToTheNewestSlot) {
    orthoView(range);
    for (const int32_t head : {0, 49, 17}) {
        SCOPED_TRACE(head);
        Mover m;
        m.color = Vec4(0.25f, 0.5f, 0.75f, 1.0f);
        for (int i = 0; i < Mover::trailSlots; ++i) {
            m.trail[static_cast<size_t>(i)] = Vec4(static_cast<float>(i) * 0.1f - 2.5f,
                                                   static_cast<float>(i % 7) * 0.3f, 0.5f, 0);
        }
        m.trailHead = head;
        const auto drawn = strips(feedback([&] { drawTrail(m); }));
        ASSERT_EQ(drawn.size(), 1u);
        ASSERT_EQ(drawn[0].size(), 49u);
        for (int k = 0; k < 49; ++k) {
            const int slot = (head + 1 + k) % Mover::trailSlots;
            const FedVertex& v = drawn[0][static_cast<size_t>(k)];
            expectNear(eyePoint(v, range), m.trail[static_cast<size_t>(slot)], "vertex");
            EXPECT_FLOAT_EQ(v.g, 0.5f);
            EXPECT_FLOAT_EQ(v.b, 0.75f);
        }
    }
}

TEST_F(FrameTest, FrameDrawsStarsThenChaserTrailsThenZephylTrails) {
    sceneState.sceneSettings.viewMode = 3;
    markerStars(basis);
    // Alphas other than 1 show that a trail takes all four channels of its mover's colour.
    sceneState.chasers = {moverAt(Vec4(0, 0, 0, 0), Vec4(0.5f, 0.6f, 0.7f, 0.25f), false),
                          moverAt(Vec4(1, 0, 0, 0), Vec4(0.9f, 0.8f, 0.7f, 0.5f), false)};
    sceneState.zephyls = {moverAt(Vec4(-1, 0, 0, 0), Vec4(1, 0, 0, 0.75f), true)};
    orthoView(range);
    const std::vector<FedPrimitive> fed = feedback(drawFrame);
    size_t points = 0;
    while (points < fed.size() && fed[points].kind == GL_POINT_TOKEN) {
        EXPECT_FLOAT_EQ(fed[points].vertices[0].r, 0.5f) << "grey stars";
        EXPECT_FLOAT_EQ(fed[points].vertices[0].b, 0.5f) << "grey stars";
        ++points;
    }
    EXPECT_EQ(points, basis.size());
    const auto drawn = strips(fed);
    ASSERT_EQ(drawn.size(), 3u);
    const Mover* const owners[] = {&sceneState.chasers[0], &sceneState.chasers[1],
                                   &sceneState.zephyls[0]};
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        const Vec4& colour = owners[i]->color;
        for (const FedVertex& v : drawn[i]) {
            EXPECT_FLOAT_EQ(v.r, colour.x);
            EXPECT_FLOAT_EQ(v.g, colour.y);
            EXPECT_FLOAT_EQ(v.b, colour.z);
            EXPECT_FLOAT_EQ(v.a, colour.w);
        }
    }

    // The frame's camera stays inside its push and pop.
    std::array<float, 16> m{};
    glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
    EXPECT_EQ(m, (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

// A frame's camera stays inside the frame: the modelview after it is the one before it in every
// view mode, frame after frame, so no camera builds on the last one.
TEST_F(FrameTest, FramesLeaveTheModelviewAsTheyFoundIt) {
    populateScene(4242);
    for (const int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        sceneState.sceneSettings.viewMode = mode;
        renderState.frameCount = 0;
        orthoView(range);
        std::array<float, 16> before{};
        glGetFloatv(GL_MODELVIEW_MATRIX, before.data());
        for (int frame = 0; frame < 120; ++frame) {
            tickScene();
            drawFrame();
            std::array<float, 16> after{};
            glGetFloatv(GL_MODELVIEW_MATRIX, after.data());
            ASSERT_EQ(after, before) << "after frame " << frame;
        }
    }
}

// Chasers steer by where the zephyls stood before the tick moved them.
TEST_F(FrameTest, TickStepsTheChasersBeforeTheZephyls) {
    sceneState.zephyls = {moverAt(Vec4(2, 0, 0, 0), Vec4(1, 0, 0, 1), true)};
    sceneState.zephyls[0].speed = Vec4(0.1f, 0.1f, 0.1f, 0);
    sceneState.chasers = {moverAt(Vec4(0, 0, 0, 0), Vec4(1, 1, 1, 1), false)};
    sceneState.chasers[0].speed = Vec4(0.01f, 0.01f, 0.01f, 0);
    sceneState.chasers[0].target = 0;
    tickScene();
    EXPECT_EQ(sceneState.chasers[0].heading.x, 1.0f);
    EXPECT_EQ(sceneState.chasers[0].heading.y, 0.0f);
    EXPECT_EQ(sceneState.chasers[0].heading.z, 0.0f);
    EXPECT_NE(sceneState.zephyls[0].position.x, 2.0f);
}

class FramePixelsTest : public GlTest {
  protected:
    struct Census {
        int black = 0, red = 0, grey = 0, light = 0;
    };

    Census census() {
        Census c;
        const std::vector<uint8_t> rgb = gl->readRgb();
        for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
            const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
            if (r == 0 && g == 0 && b == 0) {
                ++c.black;
            } else if (r >= 60 && g * 3 < r && b * 3 < r) {
                ++c.red;
            } else if (r == g && g == b) {
                ++c.grey;
            } else if (r >= 60 && g >= 60 && b >= 60) {
                ++c.light;
            }
        }
        return c;
    }

    // What the GL window does on its first size message.
    void fitView() { resizeView(width, height); }
};

TEST_F(FramePixelsTest, ClearGivesNothingButBlack) {
    glClearColor(1, 1, 1, 1);
    setupScene();
    fitView();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    EXPECT_EQ(census().black, width * height);
}

TEST_F(FramePixelsTest, EveryModeShowsRedTrailsAndGreyStars) {
    setupScene();
    fitView();
    sceneState.zephyls.clear();
    sceneState.chasers.clear();
    populateScene(20261222);
    for (int i = 0; i < 40; ++i) {
        tickScene();
    }
    for (const int32_t mode : {0, 1, 2, 3}) {
        SCOPED_TRACE(mode);
        sceneState.sceneSettings.viewMode = mode;
        drawFrame();
        const Census c = census();
        EXPECT_GT(c.red, 20);
        EXPECT_GT(c.grey, 20);
        EXPECT_GT(c.black, width * height / 2) << "the fog's black fills the rest";
    }
}

class TrailPixelsTest : public FramePixelsTest {
  protected:
    // The real frame state, seen from the origin (mode 3), with no bodies.
    void SetUp() override {
        FramePixelsTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        setupScene();
        fitView();
        sceneState.zephyls.clear();
        sceneState.chasers.clear();
        sceneState.sceneSettings.viewMode = 3;
    }

    // A pure green body whose 49 drawn trail points run evenly from `from` to `to`.
    static Mover straightTrail(Vec4 from, Vec4 to) {
        Mover m;
        m.color = Vec4(0, 1, 0, 1);
        m.trailHead = 0; // slot 0 is the one left out
        for (int i = 1; i < Mover::trailSlots; ++i) {
            const float t = static_cast<float>(i - 1) / 48.0f;
            m.trail[static_cast<size_t>(i)] =
                Vec4(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                     from.z + (to.z - from.z) * t, 1);
        }
        return m;
    }

    static bool isTrail(const uint8_t* px) {
        return px[1] >= 60 && px[0] * 4 < px[1] && px[2] * 4 < px[1];
    }

    const uint8_t* pixel(const std::vector<uint8_t>& rgb, int x, int y) {
        return &rgb[(static_cast<size_t>(y) * width + static_cast<size_t>(x)) * 3];
    }

    // Every column between x0 and x1 that holds no trail colour.
    std::vector<int> unlitColumns(int x0, int x1) {
        const std::vector<uint8_t> rgb = gl->readRgb();
        std::vector<int> gaps;
        for (int x = x0; x <= x1; ++x) {
            bool lit = false;
            for (int y = 0; y < height && !lit; ++y) {
                lit = isTrail(pixel(rgb, x, y));
            }
            if (!lit) {
                gaps.push_back(x);
            }
        }
        return gaps;
    }
};

// Where the segments of a strip join, each one must still be drawn: the line has no gaps.
TEST_F(TrailPixelsTest, StraightTrailIsLitInEveryColumnItCrosses) {
    struct Case {
        const char* name;
        Vec4 from, to;
    };
    const Case cases[] = {
        {"level", Vec4(-5.5f, 0.3f, -2, 1), Vec4(5.5f, 0.3f, -2, 1)},
        {"rising", Vec4(-5.5f, -1.5f, -2, 1), Vec4(5.5f, 1.2f, -2, 1)},
        {"receding", Vec4(-4, 0.5f, -1.5f, 1), Vec4(8, -0.5f, -3.5f, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderState.starfieldList = 0;
        sceneState.zephyls = {straightTrail(c.from, c.to)};
        drawFrame();
        // The screen columns of the two ends, a pixel inside so that the line's caps do not count.
        auto column = [](const Vec4& p) {
            const double half = std::tan(fieldOfView * M_PI / 360.0) * -p.z;
            return static_cast<int>((p.x / (half * width / height) + 1.0) * width / 2.0);
        };
        const int x0 = column(c.from) + 1, x1 = column(c.to) - 1;
        ASSERT_LT(x0 + width / 2, x1) << "the trail runs across the screen";
        EXPECT_EQ(unlitColumns(x0, x1), std::vector<int>{});
    }
}

// A star in front of a trail hides it, and a trail in front of a star hides the star.
TEST_F(TrailPixelsTest, StarsAndTrailsStillHideEachOtherByDepth) {
    for (const float starZ : {-1.5f, -3.0f}) {
        SCOPED_TRACE(starZ);
        // One star on the line of sight of the trail's middle, which is at (0, 0, -2).
        renderState.starfieldList = glGenLists(1);
        glNewList(renderState.starfieldList, GL_COMPILE);
        glBegin(GL_POINTS);
        glVertex3f(0, 0, starZ);
        glEnd();
        glEndList();
        sceneState.zephyls = {straightTrail(Vec4(-5.5f, 0, -2, 1), Vec4(5.5f, 0, -2, 1))};
        drawFrame();
        const std::vector<uint8_t> rgb = gl->readRgb();
        const uint8_t* centre = pixel(rgb, width / 2, height / 2);
        if (starZ > -2.0f) {
            EXPECT_TRUE(centre[0] > 60 && centre[0] == centre[1] && centre[1] == centre[2])
                << "grey star in front: " << int(centre[0]) << "," << int(centre[1]) << ","
                << int(centre[2]);
        } else {
            EXPECT_TRUE(isTrail(centre)) << "trail in front: " << int(centre[0]) << ","
                                         << int(centre[1]) << "," << int(centre[2]);
        }
        glDeleteLists(renderState.starfieldList, 1);
    }
}
