// The test compositor's surfaces: wl_compositor, wl_surface and wl_region, wp_viewporter's
// destinations, wp_fractional_scale_manager_v1's preferred scales, the shared-memory buffers
// committed (read at the commit, then released or held), and the frame clock.
#include "tests/support/process.h"
#include "tests/wayland/compositor_internal.h"

#include <fractional-scale-v1-server-protocol.h>
#include <viewporter-server-protocol.h>

#include <algorithm>
#include <cstring>

namespace testsupport {
namespace {

// A buffer too large to read at a commit is only measured: the tests ask the saver for sizes
// that no picture needs.
constexpr int64_t readablePixels = 4096 * 4096;

// createSurface allocates the surface and surfaceGoneResource frees it, so this pointer is good
// for exactly as long as the wl_surface resource lives.
CompositorSurface* surfaceOf(wl_resource* resource) {
    return static_cast<CompositorSurface*>(wl_resource_get_user_data(resource));
}

// What a shared-memory buffer shows, counted from its pixels (XRGB or ARGB, 32 bits).
PixelCounts countPixels(wl_shm_buffer* shm) {
    PixelCounts counts;
    const int width = wl_shm_buffer_get_width(shm);
    const int height = wl_shm_buffer_get_height(shm);
    const int stride = wl_shm_buffer_get_stride(shm);
    const uint32_t format = wl_shm_buffer_get_format(shm);
    // A skipped buffer gives default counts, while surfaceCommit still records its width and
    // height. The product is taken in 64 bits so that it cannot overflow: 4096 by 4096 is 16777216
    // pixels and is still read, 7680 by 4320 is 33177600 and is not.
    if ((format != WL_SHM_FORMAT_XRGB8888 && format != WL_SHM_FORMAT_ARGB8888) ||
        static_cast<int64_t>(width) * height > readablePixels) {
        return counts;
    }
    // The client can shrink this memory while it is being read. Between the begin and end calls
    // libwayland handles the resulting fault instead of letting it kill the process, so the two
    // calls must stay paired around the loop.
    wl_shm_buffer_begin_access(shm);
    const auto* bytes = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
    for (int y = 0; y < height; ++y) {
        // The stride counts bytes and may exceed four times the width, so the row is located in
        // bytes before the cast to pixels.
        const auto* row =
            reinterpret_cast<const uint32_t*>(bytes + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            // The top byte is ignored, so alpha makes no difference: 0xFF204060 counts as red 32,
            // green 64, blue 96.
            const uint32_t p = row[x];
            counts.add(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                       static_cast<int>(p & 0xFF));
        }
    }
    wl_shm_buffer_end_access(shm);
    return counts;
}

void surfaceDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

// The flag is separate from the buffer because attaching null is a request of its own, which
// empties the surface, while a commit with no attach leaves the recorded buffer alone. If the
// client destroys the buffer before committing, BufferRef turns it to null and the commit takes
// the same path as a null attach.
void surfaceAttach(wl_client*, wl_resource* resource, wl_resource* buffer, int32_t, int32_t) {
    CompositorSurface* s = surfaceOf(resource);
    s->pending.set(buffer);
    s->attached = true;
}

void surfaceDamage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}

// Runs when frameTick destroys the callback and when the client disconnects. It reaches the list
// through the server, not the surface, because the surface may have been freed first.
void callbackGone(wl_resource* callback) {
    auto* server = static_cast<TestCompositor::Server*>(wl_resource_get_user_data(callback));
    server->frames.remove_if([callback](const FrameRequest& f) { return f.callback == callback; });
}

void surfaceFrame(wl_client* client, wl_resource* resource, uint32_t id) {
    CompositorSurface* s = surfaceOf(resource);
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    if (callback == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    // wl_callback has no requests, hence the null implementation; the user data and the destroy
    // handler are all it needs.
    wl_resource_set_implementation(callback, nullptr, s->server, callbackGone);
    // Starts uncommitted, so frameTick passes over it until the surface is next committed or
    // destroyed.
    s->server->frames.push_back(FrameRequest{callback, s, false});
}

void surfaceRegion(wl_client*, wl_resource*, wl_resource*) {}

// The pending state becomes the surface's: the buffer is read (and released unless the test
// keeps buffers), the frame callbacks asked for since the last commit wait for the frame clock.
void surfaceCommit(wl_client*, wl_resource* resource) {
    CompositorSurface* s = surfaceOf(resource);
    TestCompositor::Server& server = *s->server;
    s->scale = s->pendingScale;
    for (FrameRequest& f : server.frames) {
        if (f.surface == s) {
            f.committed = true;
        }
    }
    if (s->attached) {
        s->attached = false;
        // Copied out first, because clearing the pending reference forgets the buffer and unhooks
        // its destroy listener. A buffer that is held gets a new listener below.
        wl_resource* buffer = s->pending.buffer;
        s->pending.set(nullptr);
        if (s->layer != nullptr) {
            LayerSurfaceView& v = s->layer->view;
            v.bufferScale = s->scale;
            // The protocol unsets a destination with -1, which is recorded as 0, the same as
            // having no viewport.
            v.viewportWidth = std::max(s->pendingDestination[0], 0);
            v.viewportHeight = std::max(s->pendingDestination[1], 0);
            if (wl_shm_buffer* shm = buffer != nullptr ? wl_shm_buffer_get(buffer) : nullptr) {
                v.bufferWidth = wl_shm_buffer_get_width(shm);
                v.bufferHeight = wl_shm_buffer_get_height(shm);
                v.shown = countPixels(shm);
            } else {
                // Reached by a null attach and by a buffer that is not shared memory. Either one
                // still counts in commits.
                v.bufferWidth = v.bufferHeight = 0;
                v.shown = PixelCounts{};
            }
            ++v.commits;
        }
        if (buffer != nullptr) {
            // The pixels have been read by now, so the client may have the buffer back at once.
            // When buffers are kept, no release is sent here and the reference waits in held.
            if (server.releasingBuffers) {
                wl_buffer_send_release(buffer);
            } else {
                server.held.emplace_back().set(buffer);
            }
        }
    }
    // Outside the attach branch on purpose: a layer surface's first commit carries no buffer, and
    // that commit is the one that must bring the first configure.
    if (s->layer != nullptr) {
        server.layerCommitted(*s->layer);
    }
}

void surfaceTransform(wl_client*, wl_resource*, int32_t) {}

void surfaceScale(wl_client*, wl_resource* resource, int32_t scale) {
    CompositorSurface* s = surfaceOf(resource);
    // A rejected scale leaves pendingScale untouched. An accepted one reaches the surface at the
    // next commit.
    if (scale < 1) {
        s->server->postError(resource, WL_SURFACE_ERROR_INVALID_SCALE, "buffer scale below 1");
        return;
    }
    s->pendingScale = scale;
}

void surfaceDamageBuffer(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}

void surfaceOffset(wl_client*, wl_resource*, int32_t, int32_t) {}

// Handlers are matched to requests by position, so the order must stay the protocol's.
// surfaceRegion appears twice because the opaque and the input region are both ignored.
const struct wl_surface_interface surfaceImplementation = {
    surfaceDestroy, surfaceAttach,       surfaceDamage, surfaceFrame,
    surfaceRegion,  surfaceRegion,       surfaceCommit, surfaceTransform,
    surfaceScale,   surfaceDamageBuffer, surfaceOffset};

// The order matters: surfaceGone follows the surface's links to clear the pointers back to it, so
// it has to finish before the delete.
void surfaceGoneResource(wl_resource* resource) {
    CompositorSurface* s = surfaceOf(resource);
    s->server->surfaceGone(s);
    delete s;
}

void regionDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}
void regionChange(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
const struct wl_region_interface regionImplementation = {regionDestroy, regionChange, regionChange};

void createSurface(wl_client* client, wl_resource* compositor, uint32_t id) {
    auto* server = static_cast<TestCompositor::Server*>(wl_resource_get_user_data(compositor));
    wl_resource* resource =
        wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    auto* s = new CompositorSurface;
    s->server = server;
    s->resource = resource;
    wl_resource_set_implementation(resource, &surfaceImplementation, s, surfaceGoneResource);
}

void createRegion(wl_client* client, wl_resource* compositor, uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &wl_region_interface, wl_resource_get_version(compositor), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &regionImplementation, nullptr, nullptr);
}

const struct wl_compositor_interface compositorImplementation = {createSurface, createRegion};

void bindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, version, id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &compositorImplementation, data, nullptr);
}

// wp_viewport: only the destination is kept (double-buffered, as the buffer is); the source is
// taken whole.
CompositorSurface* viewportSurface(wl_resource* viewport) {
    return static_cast<CompositorSurface*>(wl_resource_get_user_data(viewport));
}

void viewportDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

void viewportSource(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}

void viewportDestination(wl_client*, wl_resource* resource, int32_t width, int32_t height) {
    // Null once the surface is gone, because surfaceGone clears the viewport's user data; the
    // request is then dropped.
    if (CompositorSurface* s = viewportSurface(resource)) {
        s->pendingDestination[0] = width;
        s->pendingDestination[1] = height;
    }
}

const struct wp_viewport_interface viewportImplementation = {viewportDestroy, viewportSource,
                                                             viewportDestination};

// Without the reset, later buffers would still be recorded with the size of a viewport that no
// longer exists.
void viewportGone(wl_resource* resource) {
    if (CompositorSurface* s = viewportSurface(resource)) {
        s->viewport = nullptr;
        s->pendingDestination[0] = s->pendingDestination[1] = 0;
    }
}

void viewporterDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

void getViewport(wl_client* client, wl_resource* resource, uint32_t id, wl_resource* surface) {
    CompositorSurface* s = surfaceOf(surface);
    // One viewport per surface. viewportGone clears the pointer, so a client may create another
    // after destroying the first.
    if (s->viewport != nullptr) {
        wl_resource_post_error(resource, WP_VIEWPORTER_ERROR_VIEWPORT_EXISTS,
                               "the surface has a viewport");
        return;
    }
    wl_resource* viewport =
        wl_resource_create(client, &wp_viewport_interface, wl_resource_get_version(resource), id);
    if (viewport == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(viewport, &viewportImplementation, s, viewportGone);
    s->viewport = viewport;
}

const struct wp_viewporter_interface viewporterImplementation = {viewporterDestroy, getViewport};

void bindViewporter(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &wp_viewporter_interface, static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &viewporterImplementation, data, nullptr);
}

// wp_fractional_scale_v1: the preferred scale is sent once the surface's output is known (it
// has a layer surface), and whenever the test changes it. The object outlives its surface until
// the client destroys it, and counts as held till then.
struct FractionalScale {
    // Kept beside the surface so that fractionalGone can still lower the count when the surface
    // went first.
    TestCompositor::Server* server = nullptr;
    CompositorSurface* surface = nullptr; // null once the surface is gone
};

void fractionalDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

const struct wp_fractional_scale_v1_interface fractionalImplementation = {fractionalDestroy};

// Frees what getFractionalScale allocated. The surface's pointer is cleared so that
// sendPreferredScale does not send to a destroyed resource and the surface may get a new object.
void fractionalGone(wl_resource* resource) {
    auto* f = static_cast<FractionalScale*>(wl_resource_get_user_data(resource));
    if (f->surface != nullptr) {
        f->surface->fractionalScale = nullptr;
    }
    --f->server->fractionalScales;
    delete f;
}

void fractionalManagerDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

void getFractionalScale(wl_client* client, wl_resource* resource, uint32_t id,
                        wl_resource* surface) {
    CompositorSurface* s = surfaceOf(surface);
    if (s->fractionalScale != nullptr) {
        wl_resource_post_error(resource,
                               WP_FRACTIONAL_SCALE_MANAGER_V1_ERROR_FRACTIONAL_SCALE_EXISTS,
                               "the surface has a fractional scale");
        return;
    }
    wl_resource* fractional = wl_resource_create(client, &wp_fractional_scale_v1_interface,
                                                 wl_resource_get_version(resource), id);
    if (fractional == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(fractional, &fractionalImplementation,
                                   new FractionalScale{s->server, s}, fractionalGone);
    s->fractionalScale = fractional;
    ++s->server->fractionalScales;
    // Sends nothing while the surface has no layer surface, since its output is unknown until
    // then; getLayerSurface repeats the call.
    s->server->sendPreferredScale(*s);
}

const struct wp_fractional_scale_manager_v1_interface fractionalManagerImplementation = {
    fractionalManagerDestroy, getFractionalScale};

void bindFractionalManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wp_fractional_scale_manager_v1_interface,
                                               static_cast<int>(version), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &fractionalManagerImplementation, data, nullptr);
}

} // namespace

// Follows one buffer at a time and falls back to null when the client destroys it. The listener is
// linked into the resource's list by address, so a BufferRef must not be copied or moved while it
// holds a buffer. That is why surfaceCommit adds an empty entry to held first and sets it in
// place.
void BufferRef::set(wl_resource* b) {
    // The listener may sit in one list only; linking it to a second buffer without this would
    // corrupt the first buffer's list.
    if (buffer != nullptr) {
        wl_list_remove(&gone.link);
    }
    buffer = b;
    if (b == nullptr) {
        return;
    }
    gone.notify = [](wl_listener* listener, void*) {
        // Valid only while gone is the first member of BufferRef, so that the listener and the
        // object share an address.
        auto* self = reinterpret_cast<BufferRef*>(listener);
        // Unlinked while the resource's list still exists. With buffer null, a later set skips its
        // own removal and never touches the dead resource.
        wl_list_remove(&self->gone.link);
        self->buffer = nullptr;
    };
    wl_resource_add_destroy_listener(b, &gone);
}

// Each version option both switches its global on and caps what clients may bind; 0 leaves it out.
// Shared memory has no such option and is offered regardless.
void TestCompositor::Server::createSurfaceGlobals() {
    if (options.compositorVersion > 0) {
        wl_global_create(display, &wl_compositor_interface,
                         static_cast<int>(options.compositorVersion), this, bindCompositor);
    }
    if (options.viewporterVersion > 0) {
        wl_global_create(display, &wp_viewporter_interface,
                         static_cast<int>(options.viewporterVersion), this, bindViewporter);
    }
    if (options.fractionalScaleVersion > 0) {
        wl_global_create(display, &wp_fractional_scale_manager_v1_interface,
                         static_cast<int>(options.fractionalScaleVersion), this,
                         bindFractionalManager);
    }
    wl_display_init_shm(display);
}

void TestCompositor::Server::frameTick() {
    // While frames are stopped, callbacks accumulate and emptied entries stay in held; the first
    // tick after sending resumes deals with both.
    if (!sendingFrames) {
        return;
    }
    // Collected first, because destroying a callback runs callbackGone, which removes its entry
    // from frames and would invalidate a loop over that list.
    std::vector<wl_resource*> due;
    for (const FrameRequest& f : frames) {
        if (f.committed) {
            due.push_back(f.callback);
        }
    }
    const uint32_t time = static_cast<uint32_t>(nowMs());
    for (wl_resource* callback : due) {
        wl_callback_send_done(callback, time);
        wl_resource_destroy(callback);
    }
    // Drops entries whose buffer the client has destroyed; buffers that still exist stay held.
    held.remove_if([](const BufferRef& b) { return b.buffer == nullptr; });
}

void TestCompositor::Server::sendPreferredScale(CompositorSurface& surface) {
    if (surface.fractionalScale == nullptr || surface.layer == nullptr) {
        return;
    }
    if (const CompositorOutput* o = outputOf(surface.layer->view.output); o != nullptr) {
        // The value goes out unconverted, so preferredScale has to be in the protocol's 120ths:
        // 180 means 1.5.
        wp_fractional_scale_v1_send_preferred_scale(surface.fractionalScale, o->preferredScale);
    }
}

// Clears the pointers to this surface held by its viewport, fractional scale, layer, frame
// requests and the two focus fields. On a disconnect these objects may go before or after the
// surface, so their own handlers cope with either order.
void TestCompositor::Server::surfaceGone(CompositorSurface* surface) {
    if (surface->viewport != nullptr) {
        wl_resource_set_user_data(surface->viewport, nullptr);
    }
    if (surface->fractionalScale != nullptr) {
        static_cast<FractionalScale*>(wl_resource_get_user_data(surface->fractionalScale))
            ->surface = nullptr;
    }
    for (FrameRequest& f : frames) {
        if (f.surface == surface) {
            // The request outlives the surface but can never be committed again, so it is marked
            // committed here; otherwise frameTick would pass over it for good.
            f.surface = nullptr;
            f.committed = true;
        }
    }
    if (surface->layer != nullptr) {
        surface->layer->surface = nullptr;
        surface->layer->view.destroyed = true;
    }
    if (keyboardFocus == surface) {
        keyboardFocus = nullptr;
    }
    if (pointerFocus == surface) {
        pointerFocus = nullptr;
    }
}

} // namespace testsupport
