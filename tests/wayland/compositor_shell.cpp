// The test compositor's layer shell: zwlr_layer_shell_v1 and its layer surfaces, with the first
// configure a compositor owes each one and whatever configure or close the test sends.
#include "tests/wayland/compositor_internal.h"

#include <wlr-layer-shell-unstable-v1-server-protocol.h>

namespace testsupport {
namespace {

using Server = TestCompositor::Server;

// The object belongs to the server's layers list, not to the resource. getLayerSurface stores the
// raw pointer as user data, and layerGone leaves the entry in the list, so its view outlasts the
// client's object.
CompositorLayerSurface* layerData(wl_resource* resource) {
    return static_cast<CompositorLayerSurface*>(wl_resource_get_user_data(resource));
}

// The setters write straight into the view as each request arrives, with no pending copy kept for
// the commit. layerCommitted reads the size from there, so the last size set before the first
// commit decides the first configure.
void setSize(wl_client*, wl_resource* resource, uint32_t width, uint32_t height) {
    layerData(resource)->view.requestedWidth = width;
    layerData(resource)->view.requestedHeight = height;
}
void setAnchor(wl_client*, wl_resource* resource, uint32_t anchor) {
    layerData(resource)->view.anchor = anchor;
}
void setExclusiveZone(wl_client*, wl_resource* resource, int32_t zone) {
    layerData(resource)->view.exclusiveZone = zone;
}
void setMargin(wl_client*, wl_resource* resource, int32_t top, int32_t right, int32_t bottom,
               int32_t left) {
    LayerSurfaceView& v = layerData(resource)->view;
    v.margin[0] = top;
    v.margin[1] = right;
    v.margin[2] = bottom;
    v.margin[3] = left;
}
void setKeyboardInteractivity(wl_client*, wl_resource* resource, uint32_t interactivity) {
    layerData(resource)->view.keyboardInteractivity = interactivity;
}
void getPopup(wl_client*, wl_resource*, wl_resource*) {}
void ackConfigure(wl_client*, wl_resource* resource, uint32_t serial) {
    CompositorLayerSurface* layer = layerData(resource);
    // Just the newest serial counts: if 7 and then 8 were sent, an ack of 7 leaves this false and
    // an ack of 8 makes it true.
    layer->view.acked = serial == layer->lastSerial;
}
void layerDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}
void setLayer(wl_client*, wl_resource* resource, uint32_t layer) {
    layerData(resource)->view.layer = layer;
}

const struct zwlr_layer_surface_v1_interface layerImplementation = {
    setSize,  setAnchor,    setExclusiveZone, setMargin, setKeyboardInteractivity,
    getPopup, ackConfigure, layerDestroy,     setLayer};

// Runs when the client destroys the object and also when it disconnects. Both directions of the
// link are cleared, because the surface may live on and must not keep a layer whose resource is
// gone. The surface pointer is null if surfaceGone ran first.
void layerGone(wl_resource* resource) {
    CompositorLayerSurface* layer = layerData(resource);
    layer->resource = nullptr;
    layer->view.destroyed = true;
    if (layer->surface != nullptr) {
        layer->surface->layer = nullptr;
        layer->surface = nullptr;
    }
}

void getLayerSurface(wl_client* client, wl_resource* shell, uint32_t id, wl_resource* surface,
                     wl_resource* output, uint32_t layerIndex, const char*) {
    auto* server = static_cast<Server*>(wl_resource_get_user_data(shell));
    auto* s = static_cast<CompositorSurface*>(wl_resource_get_user_data(surface));
    if (s->layer != nullptr) {
        server->postError(shell, ZWLR_LAYER_SHELL_V1_ERROR_ALREADY_CONSTRUCTED,
                          "the surface has a layer surface already");
        return;
    }
    wl_resource* resource = wl_resource_create(client, &zwlr_layer_surface_v1_interface,
                                               wl_resource_get_version(shell), id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    auto layer = std::make_unique<CompositorLayerSurface>();
    layer->view.id = server->nextLayerId++;
    layer->view.layer = layerIndex;
    // A client that names no known output gets the first one not removed: with A removed and B
    // present, B. The id stored here later selects the default size and the preferred scale.
    if (CompositorOutput* o = server->outputOfResource(output); o != nullptr) {
        layer->view.output = o->id;
    } else {
        for (const auto& candidate : server->outputs) {
            if (!candidate->removed) {
                layer->view.output = candidate->id;
                break;
            }
        }
    }
    layer->resource = resource;
    layer->surface = s;
    s->layer = layer.get();
    // The raw pointer survives the move below, since moving a unique_ptr leaves the object it owns
    // where it is.
    wl_resource_set_implementation(resource, &layerImplementation, layer.get(), layerGone);
    server->layers.push_back(std::move(layer));
    // Serves a fractional scale object made before the layer surface; getFractionalScale makes the
    // same call for the opposite order.
    server->sendPreferredScale(*s);
}

void shellDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

const struct zwlr_layer_shell_v1_interface shellImplementation = {getLayerSurface, shellDestroy};

void bindShell(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &zwlr_layer_shell_v1_interface, version, id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(resource, &shellImplementation, data, nullptr);
}

} // namespace

// A version of 0 leaves the global out, so clients see a compositor without a layer shell.
// Otherwise the server travels as bind data into each shell resource, where getLayerSurface picks
// it up.
void Server::createShellGlobal() {
    if (options.layerShellVersion > 0) {
        wl_global_create(display, &zwlr_layer_shell_v1_interface,
                         static_cast<int>(options.layerShellVersion), this, bindShell);
    }
}

CompositorLayerSurface* Server::layerOf(uint32_t id) {
    for (auto& layer : layers) {
        // Entries with a null resource stay in the list after the client's object is gone, so a
        // matching id alone is not enough.
        if (layer->view.id == id && layer->resource != nullptr) {
            return layer.get();
        }
    }
    return nullptr;
}

// The first commit asks for the first configure: the size asked for, the output's logical size
// along an axis the surface left at 0, or the size the test forces.
void Server::layerCommitted(CompositorLayerSurface& layer) {
    // Any configure counts, so one sent before the first commit takes the place of this one.
    if (layer.view.configures > 0) {
        return;
    }
    uint32_t width = layer.view.requestedWidth;
    uint32_t height = layer.view.requestedHeight;
    if (const CompositorOutput* o = outputOf(layer.view.output); o != nullptr) {
        // Without a logical size the output's own size is divided by the scale: 3840 wide at scale
        // 2 gives 1920. A scale of 0 or less counts as 1, which also keeps the divisor from being
        // zero.
        const int scale = o->spec.scale > 0 ? o->spec.scale : 1;
        if (width == 0) {
            width = static_cast<uint32_t>(o->spec.logicalWidth > 0 ? o->spec.logicalWidth
                                                                   : o->spec.width / scale);
        }
        if (height == 0) {
            height = static_cast<uint32_t>(o->spec.logicalHeight > 0 ? o->spec.logicalHeight
                                                                     : o->spec.height / scale);
        }
    }
    if (forcedConfigure) {
        width = forcedConfigure->first;
        height = forcedConfigure->second;
    }
    sendConfigure(layer, width, height);
}

void Server::sendConfigure(CompositorLayerSurface& layer, uint32_t width, uint32_t height) {
    if (layer.resource == nullptr) {
        return;
    }
    // The serial is stored and acked is cleared before the event goes out, so the view already
    // describes this configure when ackConfigure compares the client's answer.
    layer.lastSerial = wl_display_next_serial(display);
    layer.view.configuredWidth = width;
    layer.view.configuredHeight = height;
    layer.view.acked = false;
    ++layer.view.configures;
    zwlr_layer_surface_v1_send_configure(layer.resource, layer.lastSerial, width, height);
}

} // namespace testsupport
