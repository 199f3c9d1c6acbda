// Glyph bitmaps for wglUseFontBitmaps, drawn with Pango and cairo: the rasterizeGlyphs hook of the
// backends that take their fonts from fontconfig. Pango itself is in a module (pango_module.cpp)
// that the first call loads.
#pragma once

#include "platform/core/backend.h"

namespace pango_glyphs {

// The rasterizeGlyphs hook (backend.h): a face the request names, else fontconfig's "Monospace"
// or "Sans", at the request's pixel size, drawn without anti-aliasing. False when Pango finds no
// font at all.
// False too when the module cannot be loaded (said once on stderr).
bool rasterize(const core::FontRequest& font, uint32_t first, uint32_t count,
               std::vector<core::GlyphBitmap>* out);

// Between the hook and the module: its file in the layer's modules folder
// (core::openLayerModule), and its one exported function, zephyls_pango_glyphs(Say), which keeps
// the function that says a notice (notice::say) and returns its rasterize.
using Say = void (*)(const char* format, ...);
using Rasterize = bool (*)(const core::FontRequest& font, uint32_t first, uint32_t count,
                           std::vector<core::GlyphBitmap>* out);
constexpr const char* moduleFile = "zephyls-pango.so";
constexpr const char* moduleEntry = "zephyls_pango_glyphs";

} // namespace pango_glyphs
