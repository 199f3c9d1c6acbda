// Glyph bitmaps drawn with Pango and cairo: the module that pango_glyphs.cpp loads when a font's
// glyphs are first wanted, so that a run that draws no text never maps Pango, cairo, fontconfig
// and the libraries under them.
#include "platform/pango/pango_glyphs.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>

namespace pango_glyphs {
namespace {

// notice::say of the executable, which the loader hands over.
Say say = nullptr;

// The em when a request gives no height: the size of Windows' system font.
constexpr int defaultEmPixels = 16;

template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using FontDescription = std::unique_ptr<PangoFontDescription,
                                        Deleter<PangoFontDescription, pango_font_description_free>>;
using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using Cairo = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;

void unrefObject(void* object) {
    g_object_unref(object);
}
using Object = std::unique_ptr<void, Deleter<void, unrefObject>>;

FontDescription describe(const core::FontRequest& font, int emPixels) {
    FontDescription d(pango_font_description_new());
    const char* family = !font.face.empty() ? font.face.c_str()
                         : font.fixedPitch  ? "Monospace"
                                            : "Sans";
    pango_font_description_set_family(d.get(), family);
    pango_font_description_set_weight(d.get(), static_cast<PangoWeight>(font.weight));
    pango_font_description_set_style(d.get(),
                                     font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(d.get(), emPixels * PANGO_SCALE);
    return d;
}

// The em in pixels: a cell height (ascent + descent) is turned into the em of the same font.
int emPixels(PangoContext* context, const core::FontRequest& font) {
    if (font.height < 0) {
        return -font.height;
    }
    if (font.height == 0) {
        return defaultEmPixels;
    }
    FontDescription probe = describe(font, font.height);
    PangoFontMetrics* m = pango_context_get_metrics(context, probe.get(), nullptr);
    const int cell = pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m);
    pango_font_metrics_unref(m);
    if (cell <= 0) {
        return font.height;
    }
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(font.height) * font.height *
                                                    PANGO_SCALE / cell)));
}

// One character in the layout's font: its ink as a 1-bit bitmap, placed against the pen.
core::GlyphBitmap glyphOf(PangoLayout* layout, uint32_t codePoint) {
    char text[8] = {};
    const int length = g_unichar_to_utf8(static_cast<gunichar>(codePoint), text);
    pango_layout_set_text(layout, text, length);
    PangoRectangle ink;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    const int baseline = PANGO_PIXELS(pango_layout_get_baseline(layout));

    core::GlyphBitmap g;
    g.advance = static_cast<float>(logical.width);
    if (ink.width <= 0 || ink.height <= 0) {
        return g;
    }
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_A8, ink.width, ink.height));
    Cairo cr(cairo_create(surface.get()));
    cairo_translate(cr.get(), -ink.x, -ink.y);
    pango_cairo_show_layout(cr.get(), layout);
    cairo_surface_flush(surface.get());

    g.width = ink.width;
    g.height = ink.height;
    // The pen sits at the layout's left edge on its baseline; y counts up from the bitmap's foot.
    g.originX = static_cast<float>(-ink.x);
    g.originY = static_cast<float>(ink.y + ink.height - baseline);
    const int stride = cairo_image_surface_get_stride(surface.get());
    const unsigned char* pixels = cairo_image_surface_get_data(surface.get());
    const size_t rowBytes = static_cast<size_t>(g.width + 7) / 8;
    g.rows.assign(rowBytes * static_cast<size_t>(g.height), 0);
    for (int y = 0; y < g.height; ++y) {
        // glBitmap's first row is the bottom one; cairo's is the top.
        uint8_t* row = g.rows.data() + rowBytes * static_cast<size_t>(g.height - 1 - y);
        for (int x = 0; x < g.width; ++x) {
            if (pixels[y * stride + x] >= 128) {
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return g;
}

// The hook's work (pango_glyphs.h).
bool drawGlyphs(const core::FontRequest& font, uint32_t first, uint32_t count,
                std::vector<core::GlyphBitmap>* out) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (map == nullptr) {
        return false;
    }
    Object context(pango_font_map_create_context(map));
    auto* pc = static_cast<PangoContext*>(context.get());
    // Glyph bitmaps have one bit a pixel: shapes are drawn sharp, without hinting's blur.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    pango_cairo_context_set_font_options(pc, options);
    cairo_font_options_destroy(options);

    FontDescription d = describe(font, emPixels(pc, font));
    PangoFont* loaded = pango_context_load_font(pc, d.get());
    if (loaded == nullptr) {
        say("fontconfig has no font for \"%s\", so text such as the frame rate of -fps "
            "is not drawn",
            pango_font_description_get_family(d.get()));
        return false;
    }
    g_object_unref(loaded);
    Object layout(pango_layout_new(pc));
    auto* pl = static_cast<PangoLayout*>(layout.get());
    pango_layout_set_font_description(pl, d.get());
    std::vector<core::GlyphBitmap> glyphs;
    glyphs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        glyphs.push_back(glyphOf(pl, first + i));
    }
    out->insert(out->end(), std::make_move_iterator(glyphs.begin()),
                std::make_move_iterator(glyphs.end()));
    return true;
}

} // namespace
} // namespace pango_glyphs

extern "C" __attribute__((visibility("default"))) pango_glyphs::Rasterize
zephyls_pango_glyphs(pango_glyphs::Say say) {
    pango_glyphs::say = say;
    return pango_glyphs::drawGlyphs;
}
