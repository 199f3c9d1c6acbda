// wglUseFontBitmapsA: the glyphs of the DC's font, as the backend draws them, compiled into one
// display list each in the current GL context. Each list draws its glyph with glBitmap at the
// raster position and moves the position on by the glyph's advance, as on Windows.
#include "platform/core/system_internal.h"

#include "platform/gl.h"

namespace {

// The ANSI code page's characters are single bytes; their code points are taken as Latin-1's.
constexpr DWORD ansiCharacters = 256;

} // namespace

using namespace core;

BOOL wglUseFontBitmapsA(HDC dc, DWORD first, DWORD count, DWORD listBase) {
    FontRequest font;
    if (!contextCurrent() || !fontRequest(selectedFont(dc), &font) || first >= ansiCharacters ||
        count > ansiCharacters - first) {
        return FALSE;
    }
    std::vector<GlyphBitmap> glyphs;
    if (!backend().rasterizeGlyphs(font, first, count, &glyphs) || glyphs.size() != count) {
        return FALSE;
    }
    // The rows are packed to the byte, highest bit first; whatever the program set for its own
    // pixel transfers is put back afterwards.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    // NOTE: Mesa compiles no glBitmap of an empty image into a list (it reports
    // GL_OUT_OF_MEMORY), so a glyph that marks nothing, the blank, would not move the pen: it is
    // given one clear pixel instead.
    const GLubyte clear = 0;
    for (DWORD i = 0; i < count; ++i) {
        const GlyphBitmap& g = glyphs[i];
        const bool empty = g.width <= 0 || g.height <= 0 || g.rows.empty();
        glNewList(listBase + i, GL_COMPILE);
        glBitmap(empty ? 1 : g.width, empty ? 1 : g.height, g.originX, g.originY, g.advance, 0.0f,
                 empty ? &clear : g.rows.data());
        glEndList();
    }
    glPopClientAttrib();
    return TRUE;
}
