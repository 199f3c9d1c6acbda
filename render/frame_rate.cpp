#include "render/frame_rate.h"

#include "platform/gl.h"
#include "render/render_state.h"

#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t measureMs = 1000;
// The text's pen on the view, in pixels from the lower left corner, and the margin of the black
// backing around the text.
constexpr int textLeft = 8;
constexpr int textBaseline = 8;
constexpr int backingMargin = 3;

} // namespace

void countFrame(uint32_t nowMs) {
    FrameRateMeter& m = renderState.frameRate;
    if (!m.counting) {
        m.counting = true;
        m.sinceMs = nowMs;
        return;
    }
    ++m.frames;
    // Unsigned arithmetic, so a clock that wraps between two frames still gives their distance.
    const uint32_t elapsed = nowMs - m.sinceMs;
    if (elapsed < measureMs) {
        return;
    }
    char text[32];
    std::snprintf(text, sizeof text, "FPS: %.1f",
                  static_cast<double>(m.frames) * 1000.0 / static_cast<double>(elapsed));
    m.text = text;
    m.sinceMs = nowMs;
    m.frames = 0;
}

void drawFrameRate(uint32_t listBase, int textHeight) {
    const std::string& text = renderState.frameRate.text;
    if (text.empty()) {
        return;
    }
    // The text holds "FPS: ", digits and a point only, all of them printable.
    std::vector<GLubyte> lists;
    for (char c : text) {
        lists.push_back(static_cast<GLubyte>(static_cast<unsigned char>(c) - frameRateFirstChar));
    }
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LIST_BIT | GL_TRANSFORM_BIT |
                 GL_COLOR_BUFFER_BIT);
    glDisable(GL_FOG);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, static_cast<double>(renderState.viewWidth), 0.0,
            static_cast<double>(renderState.viewHeight), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glListBase(listBase);
    // The text's width is where its glyphs move the pen: they are laid out once with no colour
    // written. A black backing under the whole text then keeps it legible over any trail.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glRasterPos2i(textLeft, textBaseline);
    glCallLists(static_cast<GLsizei>(lists.size()), GL_UNSIGNED_BYTE, lists.data());
    GLint pen[4] = {textLeft, textBaseline, 0, 0};
    glGetIntegerv(GL_CURRENT_RASTER_POSITION, pen);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColor3f(0.0f, 0.0f, 0.0f);
    glRecti(textLeft - backingMargin, textBaseline - backingMargin, pen[0] + backingMargin,
            textBaseline + textHeight + backingMargin);
    glColor3f(1.0f, 1.0f, 1.0f);
    glRasterPos2i(textLeft, textBaseline);
    glCallLists(static_cast<GLsizei>(lists.size()), GL_UNSIGNED_BYTE, lists.data());
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glPopAttrib();
}
