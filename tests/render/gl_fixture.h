// A fixture with a current offscreen GL context and the process-wide scene state reset, plus
// helpers that read back what GL drew through feedback mode.
#pragma once

#include "platform/egl/offscreen_gl.h"
#include "platform/gl.h"
#include "render/frame.h"
#include "render/scene_setup.h"
#include "scene/random.h"
#include "scene/scene_settings.h"
#include "scene/scene_state.h"
#include "scene/swarms.h"
#include "tests/support/program_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

struct FedVertex {
    float x, y, z;    // window coordinates
    float r, g, b, a; // colour
};

struct FedPrimitive {
    GLenum kind; // GL_POINT_TOKEN or GL_LINE_TOKEN (a reset token starts a new strip)
    bool reset = false;
    std::vector<FedVertex> vertices;
};

// Runs draw() in GL_FEEDBACK mode (GL_3D_COLOR) and returns the primitives it produced.
inline std::vector<FedPrimitive> feedback(const std::function<void()>& draw,
                                          size_t capacity = 1 << 22) {
    std::vector<GLfloat> buffer(capacity);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    std::vector<FedPrimitive> out;
    auto vertex = [&](size_t& i) {
        FedVertex v{buffer[i],     buffer[i + 1], buffer[i + 2], buffer[i + 3],
                    buffer[i + 4], buffer[i + 5], buffer[i + 6]};
        i += 7;
        return v;
    };
    for (size_t i = 0; i < static_cast<size_t>(used > 0 ? used : 0);) {
        const auto token = static_cast<GLenum>(buffer[i++]);
        FedPrimitive p;
        p.kind = token == GL_LINE_RESET_TOKEN ? GL_LINE_TOKEN : token;
        p.reset = token == GL_LINE_RESET_TOKEN;
        if (token == GL_POINT_TOKEN) {
            p.vertices.push_back(vertex(i));
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            p.vertices.push_back(vertex(i));
            p.vertices.push_back(vertex(i));
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            break;
        }
        out.push_back(p);
    }
    if (used < 0) {
        ADD_FAILURE() << "feedback buffer overflow";
    }
    return out;
}

inline bool sameVertex(const FedVertex& a, const FedVertex& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.r == b.r && a.g == b.g && a.b == b.b &&
           a.a == b.a;
}

// Turns line segments back into strips: a segment that does not start where the last one ended
// starts a new strip (Mesa sends no reset token between strips).
inline std::vector<std::vector<FedVertex>> strips(const std::vector<FedPrimitive>& fed) {
    std::vector<std::vector<FedVertex>> out;
    for (const FedPrimitive& p : fed) {
        if (p.kind != GL_LINE_TOKEN) {
            continue;
        }
        if (p.reset || out.empty() || !sameVertex(out.back().back(), p.vertices[0])) {
            out.push_back({p.vertices[0]});
        }
        out.back().push_back(p.vertices[1]);
    }
    return out;
}

// An orthographic view of the cube [-range, range]^3 on a 2 x 2 viewport, so that feedback's
// window coordinates map back to eye coordinates exactly (see eyePoint).
inline void orthoView(float range) {
    glViewport(0, 0, 2, 2);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-range, range, -range, range, -range, range);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The eye-space point of a feedback vertex under orthoView(range).
inline Vec4 eyePoint(const FedVertex& v, float range) {
    return Vec4((v.x - 1.0f) * range, (v.y - 1.0f) * range, (1.0f - 2.0f * v.z) * range, 1.0f);
}

class GlTest : public ::testing::Test {
  protected:
    static constexpr int width = 320;
    static constexpr int height = 180;

    void SetUp() override {
        gl = std::make_unique<OffscreenGl>(width, height);
        if (!gl->ok()) {
            GTEST_SKIP() << "no EGL surfaceless context";
        }
        testsupport::resetProgramState();
    }

    void TearDown() override {
        sceneState.zephyls.clear();
        sceneState.chasers.clear();
        gl.reset();
    }

    std::unique_ptr<OffscreenGl> gl;
};
