// The rasterizeGlyphs hook: loads the Pango module (pango_module.cpp) on the first call and hands
// every call to it.
#include "platform/pango/pango_glyphs.h"
#include "platform/notice/notice.h"

#include <dlfcn.h>

#include <string>

namespace pango_glyphs {

bool rasterize(const core::FontRequest& font, uint32_t first, uint32_t count,
               std::vector<core::GlyphBitmap>* out) {
    static Rasterize loaded = [] {
        std::string problem;
        void* module = core::openLayerModule(moduleFile, &problem);
        void* entry = module != nullptr ? dlsym(module, moduleEntry) : nullptr;
        if (entry == nullptr) {
            notice::say("cannot load the fonts (%s)",
                        module != nullptr ? dlerror() : problem.c_str());
            return Rasterize{nullptr};
        }
        return reinterpret_cast<Rasterize (*)(Say)>(entry)(notice::say);
    }();
    return loaded != nullptr && loaded(font, first, count, out);
}

} // namespace pango_glyphs
