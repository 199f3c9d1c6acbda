// Glyph bitmaps for wglUseFontBitmaps, drawn with Pango and cairo: the rasterizeGlyphs hook of the
// backends that take their fonts from fontconfig.
#pragma once

#include "platform/core/backend.h"

namespace pango_glyphs {

// The rasterizeGlyphs hook (backend.h): a face the request names, else fontconfig's "Monospace"
// or "Sans", at the request's pixel size, drawn without anti-aliasing. False when Pango finds no
// font at all.
bool rasterize(const core::FontRequest& font, uint32_t first, uint32_t count,
               std::vector<core::GlyphBitmap>* out);

} // namespace pango_glyphs
