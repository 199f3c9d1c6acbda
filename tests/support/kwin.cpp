#include "tests/support/kwin.h"

#include "tests/support/png_pixels.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>

namespace testsupport {
namespace {

constexpr int startTimeoutMs = 30000;
constexpr int stopTimeoutMs = 10000;
constexpr int captureTimeoutMs = 10000;
constexpr const char* kwinPath = "/usr/bin/kwin_wayland";
constexpr const char* socketName = "wayland-kwin";

// QImage::Format values KWin sends for a screen: RGB32, ARGB32 and ARGB32_Premultiplied, each
// pixel a native 32-bit 0xAARRGGBB.
bool isXrgb32(uint32_t format) {
    return format == 4 || format == 5 || format == 6;
}

uint32_t lookupUint(GVariant* results, const char* key) {
    uint32_t value = 0;
    g_variant_lookup(results, key, "u", &value);
    return value;
}

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// Reads size bytes from fd, waiting timeoutMs at most for each part; false when fewer came.
bool readAll(int fd, uint8_t* data, size_t size, int timeoutMs) {
    for (size_t got = 0; got < size;) {
        pollfd ready = {fd, POLLIN, 0};
        const ssize_t n = poll(&ready, 1, timeoutMs) == 1 ? read(fd, data + got, size - got) : -1;
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

// KWin's picture of one output at its native pixels: ScreenShot2.CaptureScreen writes the raw
// pixels into a pipe after its reply. RGB bytes, row by row from the top.
bool screenshot(const std::string& busAddress, const std::string& output, int* width, int* height,
                std::vector<uint8_t>* rgb) {
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, ObjectUnref> bus(g_dbus_connection_new_for_address_sync(
        busAddress.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    int ends[2];
    if (bus == nullptr || pipe(ends) != 0) {
        g_clear_error(&error);
        return false;
    }
    std::unique_ptr<GUnixFDList, ObjectUnref> fds(g_unix_fd_list_new());
    const int index = g_unix_fd_list_append(fds.get(), ends[1], nullptr);
    close(ends[1]);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "native-resolution", g_variant_new_boolean(TRUE));
    std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus.get(), "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
        "CaptureScreen", g_variant_new("(sa{sv}h)", output.c_str(), &options, index),
        G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, captureTimeoutMs, fds.get(), nullptr,
        nullptr, &error));
    // Our copy of the write end goes now, so that the pipe ends once KWin has written.
    fds.reset();
    if (reply == nullptr) {
        g_clear_error(&error);
        close(ends[0]);
        return false;
    }
    std::unique_ptr<GVariant, VariantUnref> results(g_variant_get_child_value(reply.get(), 0));
    const uint32_t w = lookupUint(results.get(), "width");
    const uint32_t h = lookupUint(results.get(), "height");
    const uint32_t stride = lookupUint(results.get(), "stride");
    std::vector<uint8_t> data(static_cast<size_t>(stride) * h);
    const bool ok = isXrgb32(lookupUint(results.get(), "format")) && w > 0 && h > 0 &&
                    stride >= w * 4 && readAll(ends[0], data.data(), data.size(), captureTimeoutMs);
    close(ends[0]);
    if (!ok) {
        return false;
    }
    rgb->resize(static_cast<size_t>(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, &data[static_cast<size_t>(y) * stride + x * 4], 4);
            uint8_t* out = &(*rgb)[(static_cast<size_t>(y) * w + x) * 3];
            out[0] = static_cast<uint8_t>(pixel >> 16);
            out[1] = static_cast<uint8_t>(pixel >> 8);
            out[2] = static_cast<uint8_t>(pixel);
        }
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

} // namespace

Kwin::~Kwin() {
    kwin_.signal(SIGTERM);
    kwin_.waitExit(stopTimeoutMs);
    bus_.signal(SIGTERM);
    bus_.waitExit(stopTimeoutMs);
}

std::string Kwin::start(int width, int height, double scale) {
    if (!std::filesystem::exists(kwinPath)) {
        return "kwin_wayland is not installed";
    }
    if (!haveTool("dbus-daemon")) {
        return "dbus-daemon is not installed";
    }
    // NOTE: Debian's kwin_wayland carries a file capability (cap_sys_resource) that a container
    // may refuse to grant, so that exec fails with EPERM; a plain copy has none and runs.
    const std::string kwin = files_.path() + "/kwin_wayland";
    std::error_code copyError;
    std::filesystem::copy_file(kwinPath, kwin, copyError);
    if (copyError) {
        return "cannot copy kwin_wayland: " + copyError.message();
    }
    chmod(kwin.c_str(), 0755);
    chmod(runtime_.path().c_str(), 0700);
    // Its complaints (it cannot raise its file limit in a container) go to a log of their own.
    if (!bus_.start({"sh", "-c",
                     "exec dbus-daemon --session --nofork --nopidfile "
                     "--print-address=1 --address=\"unix:path=$0\" 2>\"$1\"",
                     runtime_.path() + "/bus", files_.path() + "/bus.log"},
                    {}, true)) {
        return "cannot start dbus-daemon";
    }
    busAddress_ = bus_.readLine(startTimeoutMs);
    if (busAddress_.empty()) {
        return "dbus-daemon gave no address";
    }
    const std::string logPath = files_.path() + "/kwin.log";
    char scaleText[32];
    std::snprintf(scaleText, sizeof scaleText, "%g", scale);
    if (!kwin_.start({"sh", "-c", "exec \"$0\" \"$@\" >\"$LOG\" 2>&1", kwin, "--virtual", "--width",
                      std::to_string(width), "--height", std::to_string(height), "--scale",
                      scaleText, "--socket", socketName, "--no-lockscreen", "--no-global-shortcuts",
                      "--no-kactivities"},
                     {"LOG=" + logPath, "XDG_RUNTIME_DIR=" + runtime_.path(),
                      "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                      "XDG_CONFIG_HOME=" + files_.path() + "/config",
                      "XDG_DATA_HOME=" + files_.path() + "/data",
                      "XDG_CACHE_HOME=" + files_.path() + "/cache",
                      "WAYLAND_DISPLAY=", "DISPLAY=", "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1",
                      "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1", "QT_QPA_PLATFORM="})) {
        return "cannot start kwin_wayland";
    }
    socket_ = socketName;
    // Up once its socket is there and its screenshot interface gives a picture of the output:
    // by then the output exists and KWin has composited a frame of it.
    const bool up = waitFor(startTimeoutMs, [&] {
        PixelCounts counts;
        return !kwin_.running() || (std::filesystem::exists(runtime_.path() + "/" + socketName) &&
                                    capture("Virtual-0", &counts));
    });
    return up && kwin_.running() ? "" : "kwin_wayland did not come up: " + log();
}

std::vector<std::string> Kwin::environment() const {
    return {"XDG_RUNTIME_DIR=" + runtime_.path(), "WAYLAND_DISPLAY=" + socket_,
            "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=" + busAddress_};
}

bool Kwin::capture(const std::string& output, PixelCounts* counts, int* width, int* height) const {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> rgb;
    if (!picture(output, &w, &h, &rgb)) {
        return false;
    }
    countRgbPixels(w, h, rgb, counts);
    if (width != nullptr) {
        *width = w;
        *height = h;
    }
    return true;
}

bool Kwin::picture(const std::string& output, int* width, int* height,
                   std::vector<uint8_t>* rgb) const {
    return screenshot(busAddress_, output, width, height, rgb);
}

std::string Kwin::setScale(const std::string& output, double scale) const {
    if (!haveTool("kscreen-doctor")) {
        return "kscreen-doctor is not installed";
    }
    char setting[96];
    std::snprintf(setting, sizeof setting, "output.%s.scale.%g", output.c_str(), scale);
    std::vector<std::string> env = environment();
    // It talks to KWin through Qt's Wayland platform and its output protocols.
    env.push_back("QT_QPA_PLATFORM=wayland");
    Process doctor;
    if (!doctor.start({"kscreen-doctor", setting}, env, true)) {
        return "cannot start kscreen-doctor";
    }
    const int status = doctor.waitExit(stopTimeoutMs);
    return status == 0 ? "" : "kscreen-doctor failed: " + doctor.finish();
}

std::string Kwin::log() const {
    return readFile(files_.path() + "/kwin.log");
}

} // namespace testsupport
