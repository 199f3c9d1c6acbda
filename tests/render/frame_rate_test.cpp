// The frame rate of -fps: its measure over the last second, and its text in the lower left corner
// drawn with display lists like those of wglUseFontBitmaps, whatever state the scene left.
#include "render/frame_rate.h"
#include "render/render_state.h"
#include "tests/render/gl_fixture.h"

#include <array>
#include <string>
#include <vector>

namespace {

TEST(FrameRateMeter, TheRateOfTheLastSecondOnceASecond) {
    struct Case {
        const char* name;
        std::vector<uint32_t> frames;   // the times of the frames shown, in GetTickCount's ms
        std::vector<std::string> texts; // the text after each
    };
    auto evenly = [](uint32_t start, uint32_t gap, int count) {
        std::vector<uint32_t> t;
        for (int i = 0; i < count; ++i) {
            t.push_back(start + gap * static_cast<uint32_t>(i));
        }
        return t;
    };
    auto nothingUntilLast = [](size_t count, const std::string& last) {
        std::vector<std::string> texts(count - 1, "");
        texts.push_back(last);
        return texts;
    };
    std::vector<uint32_t> twoSeconds = evenly(5000, 40, 26); // 25 frames in the first second
    for (uint32_t t = 6100; t <= 7000; t += 100) {
        twoSeconds.push_back(t); // then 10 in the next
    }
    std::vector<std::string> twoTexts = nothingUntilLast(26, "FPS: 25.0");
    twoTexts.insert(twoTexts.end(), 9, "FPS: 25.0");
    twoTexts.push_back("FPS: 10.0");
    const Case cases[] = {
        {"thirty a second", evenly(1000, 33, 32), nothingUntilLast(32, "FPS: 30.3")},
        {"across the clock's wrap", evenly(0xFFFFFF00u, 50, 21), nothingUntilLast(21, "FPS: 20.0")},
        {"the last second only", twoSeconds, twoTexts},
        {"slower than one a second", {100, 2600}, {"", "FPS: 0.4"}},
        {"under a second", evenly(0, 100, 10), std::vector<std::string>(10, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        renderState.reset();
        for (size_t i = 0; i < c.frames.size(); ++i) {
            countFrame(c.frames[i]);
            ASSERT_EQ(renderState.frameRate.text, c.texts[i]) << "frame " << i;
        }
    }
}

class FrameRateText : public GlTest {
  protected:
    // Lists for the printable characters: each glyph a solid 4 x 6 block with its foot on the pen,
    // the blank none, every pen moving 5 pixels on.
    GLuint makeLists() {
        const GLuint base = glGenLists(frameRateCharCount);
        const std::array<GLubyte, 6> block = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (uint32_t i = 0; i < frameRateCharCount; ++i) {
            glNewList(base + i, GL_COMPILE);
            const bool blank = i + frameRateFirstChar == ' ';
            glBitmap(4, blank ? 0 : 6, 0.0f, 0.0f, 5.0f, 0.0f, block.data());
            glEndList();
        }
        return base;
    }

    std::vector<GLubyte> pixels() {
        std::vector<GLubyte> rgb(static_cast<size_t>(width * height * 3));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }
};

TEST_F(FrameRateText, WhiteOnABlackBackingInTheLowerLeftCornerWhateverTheSceneLeft) {
    const GLuint base = makeLists();
    setupScene();
    resizeView(width, height);
    // What a frame of the scene leaves: fog, the depth test over a full depth buffer, blending,
    // its camera, a colour of its own.
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClearDepth(0.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -3.0f);
    glColor4f(0.5f, 0.25f, 0.0f, 0.5f);
    glListBase(7);
    GLfloat projection[16], modelview[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);

    renderState.frameRate.text = "FPS: 2";
    drawFrameRate(base, 6);

    // Five blocks of 4 x 6 from the pen at (8, 8), 5 pixels apart with one blank, on a black
    // backing 3 pixels beyond the six glyphs' 30 pixels of advance and their height of 6: from
    // (5, 5) to (41, 17), and nothing of the scene inside it.
    const std::vector<GLubyte> rgb = pixels();
    int white = 0, black = 0, other = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const GLubyte* p = &rgb[static_cast<size_t>((y * width + x) * 3)];
            const bool isWhite = p[0] == 255 && p[1] == 255 && p[2] == 255;
            const bool isBlack = p[0] == 0 && p[1] == 0 && p[2] == 0;
            const bool isBlue = p[0] == 0 && p[1] == 0 && p[2] == 255;
            white += isWhite;
            black += isBlack;
            other += !isWhite && !isBlack && !isBlue;
            const bool inBacking = x >= 5 && x < 41 && y >= 5 && y < 17;
            EXPECT_EQ(isBlue, !inBacking) << "at " << x << "," << y;
            if (isWhite) {
                const int glyph = (x - 8) / 5;
                EXPECT_TRUE(x >= 8 && (x - 8) % 5 < 4 && glyph != 4 && glyph < 6 && y >= 8 &&
                            y < 14)
                    << "white at " << x << "," << y;
            }
        }
    }
    EXPECT_EQ(white, 5 * 4 * 6);
    EXPECT_EQ(black, 36 * 12 - white) << "the backing holds the text and nothing else";
    EXPECT_EQ(other, 0);

    // The scene's state is as it was.
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint mode = 0, listBase = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glGetIntegerv(GL_LIST_BASE, &listBase);
    EXPECT_EQ(mode, GL_MODELVIEW);
    EXPECT_EQ(listBase, 7);
    GLfloat color[4], projectionAfter[16], modelviewAfter[16];
    glGetFloatv(GL_CURRENT_COLOR, color);
    glGetFloatv(GL_PROJECTION_MATRIX, projectionAfter);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelviewAfter);
    EXPECT_EQ(std::vector<GLfloat>(color, color + 4),
              (std::vector<GLfloat>{0.5f, 0.25f, 0.0f, 0.5f}));
    EXPECT_EQ(std::vector<GLfloat>(projection, projection + 16),
              std::vector<GLfloat>(projectionAfter, projectionAfter + 16));
    EXPECT_EQ(std::vector<GLfloat>(modelview, modelview + 16),
              std::vector<GLfloat>(modelviewAfter, modelviewAfter + 16));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteLists(base, frameRateCharCount);
}

TEST_F(FrameRateText, NothingIsDrawnBeforeTheFirstSecond) {
    const GLuint base = makeLists();
    resizeView(width, height);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    drawFrameRate(base, 6);
    const std::vector<GLubyte> rgb = pixels();
    for (size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_EQ(rgb[i + 2], 255) << "pixel " << i / 3;
    }
    glDeleteLists(base, frameRateCharCount);
}

} // namespace
