// The test compositor's outputs: wl_output globals at the version the test offers, and
// zxdg_output_manager_v1 with each output's logical rectangle.
#include "tests/wayland/compositor_internal.h"

#include <xdg-output-unstable-v1-server-protocol.h>

#include <algorithm>
#include <string>

namespace testsupport {
namespace {

using Server = TestCompositor::Server;

// Publishes outputs to clients as wl_output globals, with an optional xdg-output manager for their
// logical rectangles. announce creates a global with the CompositorOutput as its data; a bind
// stores the new resource in that output's list and sends its state, and describe sends the
// current spec again to the stored resources. The resources point at the output and the output
// points back at them, so it has to outlive its bindings, and the destroy handlers take dead
// resources out of the lists. State goes out before the done event that tells the client to apply
// it.
CompositorOutput* outputData(wl_resource* resource) {
    return static_cast<CompositorOutput*>(wl_resource_get_user_data(resource));
}

int logicalWidth(const OutputSpec& spec) {
    // A positive logical size in the spec wins; otherwise the pixel width is divided by the scale,
    // rounding down, and a scale below 1 counts as 1. A width of 1920 at scale 2 gives 960, and at
    // scale 0 stays 1920.
    return spec.logicalWidth > 0 ? spec.logicalWidth : spec.width / std::max(spec.scale, 1);
}
int logicalHeight(const OutputSpec& spec) {
    return spec.logicalHeight > 0 ? spec.logicalHeight : spec.height / std::max(spec.scale, 1);
}

std::string outputName(const CompositorOutput& output) {
    return "TEST-" + std::to_string(output.id);
}

void sendXdg(wl_resource* xdg, const CompositorOutput& output) {
    zxdg_output_v1_send_logical_position(xdg, output.spec.x, output.spec.y);
    zxdg_output_v1_send_logical_size(xdg, logicalWidth(output.spec), logicalHeight(output.spec));
    // A client that bound an older version has no handler for these events, so they depend on the
    // version of this object, not on the version the global offers.
    if (wl_resource_get_version(xdg) >= ZXDG_OUTPUT_V1_NAME_SINCE_VERSION) {
        zxdg_output_v1_send_name(xdg, outputName(output).c_str());
        zxdg_output_v1_send_description(xdg, "test output");
    }
    // From version 3 on, the output's own done ends the description.
    if (wl_resource_get_version(xdg) < 3) {
        zxdg_output_v1_send_done(xdg);
    }
}

// Leaves out the done event so that callers can add xdg-output state before they end the batch
// with sendDone.
void sendOutput(wl_resource* resource, const CompositorOutput& output) {
    const OutputSpec& spec = output.spec;
    wl_output_send_geometry(resource, spec.x, spec.y, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "test",
                            "output", spec.transform);
    // The refresh rate is in millihertz, so 60000 is 60 Hz.
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, spec.width,
                        spec.height, 60000);
    const uint32_t version = wl_resource_get_version(resource);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) {
        wl_output_send_scale(resource, spec.scale);
    }
    if (version >= WL_OUTPUT_NAME_SINCE_VERSION) {
        wl_output_send_name(resource, outputName(output).c_str());
        wl_output_send_description(resource, "test output");
    }
}

void sendDone(wl_resource* resource) {
    if (wl_resource_get_version(resource) >= WL_OUTPUT_DONE_SINCE_VERSION) {
        wl_output_send_done(resource);
    }
}

void outputRelease(wl_client*, wl_resource* resource) {
    // Destroying the resource runs outputResourceGone, so the list needs no update here.
    wl_resource_destroy(resource);
}
const struct wl_output_interface outputImplementation = {outputRelease};

// Runs on release and also when the client disconnects; without it describe would send to a freed
// resource.
void outputResourceGone(wl_resource* resource) {
    CompositorOutput* o = outputData(resource);
    std::erase(o->resources, resource);
}

void bindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* o = static_cast<CompositorOutput*>(data);
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, version, id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    // The output must be set as user data before any request or destruction, since outputData
    // reads it back from there.
    wl_resource_set_implementation(resource, &outputImplementation, o, outputResourceGone);
    o->resources.push_back(resource);
    sendOutput(resource, *o);
    sendDone(resource);
}

// ---- xdg-output ----

void xdgDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}
const struct zxdg_output_v1_interface xdgImplementation = {xdgDestroy};

void xdgGone(wl_resource* resource) {
    if (CompositorOutput* o = outputData(resource); o != nullptr) {
        std::erase(o->xdg, resource);
    }
}

void managerDestroy(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

void getXdgOutput(wl_client* client, wl_resource* manager, uint32_t id, wl_resource* output) {
    CompositorOutput* o = outputData(output);
    // The object takes the manager's version, which can differ from that of the wl_output; sendXdg
    // and sendDone each check their own resource.
    wl_resource* xdg =
        wl_resource_create(client, &zxdg_output_v1_interface, wl_resource_get_version(manager), id);
    if (xdg == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    wl_resource_set_implementation(xdg, &xdgImplementation, o, xdgGone);
    o->xdg.push_back(xdg);
    sendXdg(xdg, *o);
    // Sent on the wl_output because from xdg-output version 3 on its done event is what completes
    // the logical rectangle just sent.
    sendDone(output);
}

const struct zxdg_output_manager_v1_interface managerImplementation = {managerDestroy,
                                                                       getXdgOutput};

void bindManager(wl_client* client, void* data, uint32_t version, uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &zxdg_output_manager_v1_interface, version, id);
    if (resource == nullptr) {
        wl_client_post_no_memory(client);
        return;
    }
    // No destroy handler is needed, as no list holds the manager.
    wl_resource_set_implementation(resource, &managerImplementation, data, nullptr);
}

} // namespace

void Server::createOutputGlobals() {
    // Version 0 leaves the global out, so clients see a compositor without xdg-output.
    if (options.xdgOutputVersion > 0) {
        wl_global_create(display, &zxdg_output_manager_v1_interface,
                         static_cast<int>(options.xdgOutputVersion), this, bindManager);
    }
}

CompositorOutput* Server::outputOf(uint32_t id) {
    for (auto& o : outputs) {
        // Withdrawn outputs are skipped, so their id gives null even though the entry is still in
        // the list.
        if (o->id == id && !o->removed) {
            return o.get();
        }
    }
    return nullptr;
}

// Unlike outputOf, this still finds a withdrawn output through a binding the client kept.
CompositorOutput* Server::outputOfResource(wl_resource* output) {
    return output != nullptr ? outputData(output) : nullptr;
}

void Server::announce(CompositorOutput& output) {
    // The global keeps the address of the output, which stays put when the outputs vector grows
    // because its elements are held by unique_ptr.
    output.global = wl_global_create(display, &wl_output_interface,
                                     static_cast<int>(options.outputVersion), &output, bindOutput);
}

void Server::describe(CompositorOutput& output) {
    // Three passes keep the update whole: output state, then logical rectangles, and done last, so
    // a client never applies a new mode with an old logical size.
    for (wl_resource* resource : output.resources) {
        sendOutput(resource, output);
    }
    for (wl_resource* xdg : output.xdg) {
        sendXdg(xdg, output);
    }
    for (wl_resource* resource : output.resources) {
        sendDone(resource);
    }
}

// NOTE: the global is only withdrawn, not destroyed: a client that has not yet seen the removal
// may still bind it, and bindings made keep working (as inert objects) until released.
void Server::withdraw(CompositorOutput& output) {
    output.removed = true;
    if (output.global != nullptr) {
        wl_global_remove(output.global);
    }
}

} // namespace testsupport
