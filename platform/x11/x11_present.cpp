// Showing GL frames in the X11 backend's windows: each GL window has images of its size that a
// swap fills from the context's framebuffer (x11_gl.cpp) and puts into the window.
//
// Implements: two images in MIT-SHM segments that the server reads in place, where the server can
// attach them (a local connection of the same user), written in turn, so that a frame is written
// while the server may still read the one before; plain images sent over the connection
// otherwise. Lacks: putting only the part that changed; a swap shows the whole frame.
#include "platform/x11/x11_internal.h"

#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>

namespace x11 {
namespace {

// The byte order of this machine, which is the order GL writes 32-bit pixels in.
int hostByteOrder() {
    const unsigned one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1 ? LSBFirst : MSBFirst;
}

void release(Display* d, Frame& f) {
    for (FrameImage& i : f.images) {
        if (i.image == nullptr) {
            continue;
        }
        if (f.shared) {
            if (d != nullptr) {
                XShmDetach(d, &i.segment);
            }
            shmdt(i.segment.shmaddr);
            i.image->data = nullptr;
        }
        XDestroyImage(i.image);
        i = FrameImage{};
    }
}

// An image in a shared segment that the server has attached; nullptr when it cannot be made, or
// the server cannot attach it (then no later frame tries).
XImage* sharedImage(Display* d, int width, int height, XShmSegmentInfo* segment) {
    State& s = state();
    XImage* image = XShmCreateImage(d, s.glVisual.visual, static_cast<unsigned>(s.glVisual.depth),
                                    ZPixmap, nullptr, segment, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (image == nullptr) {
        return nullptr;
    }
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height);
    segment->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    segment->shmaddr = segment->shmid >= 0 ? static_cast<char*>(shmat(segment->shmid, nullptr, 0))
                                           : reinterpret_cast<char*>(-1);
    if (segment->shmaddr == reinterpret_cast<char*>(-1)) {
        if (segment->shmid >= 0) {
            shmctl(segment->shmid, IPC_RMID, nullptr);
        }
        XDestroyImage(image);
        return nullptr;
    }
    image->data = segment->shmaddr;
    segment->readOnly = True;
    bool attached = false;
    {
        ErrorTrap trap;
        attached = XShmAttach(d, segment) != 0 && !trap.failed();
    }
    // Marked for removal at once, the segment goes when both sides have let go of it, even when
    // this process dies.
    shmctl(segment->shmid, IPC_RMID, nullptr);
    if (!attached) {
        s.shmUsable = false;
        shmdt(segment->shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

XImage* plainImage(Display* d, int width, int height) {
    State& s = state();
    XImage* image =
        XCreateImage(d, s.glVisual.visual, static_cast<unsigned>(s.glVisual.depth), ZPixmap, 0,
                     nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (image == nullptr) {
        return nullptr;
    }
    image->byte_order = hostByteOrder();
    image->data = static_cast<char*>(
        std::malloc(static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height)));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return nullptr;
    }
    return image;
}

} // namespace

void preparePresent() {
    State& s = state();
    Display* d = liveDisplay();
    Pixmap pixmap = XCreatePixmap(d, s.root, 1, 1, static_cast<unsigned>(s.glVisual.depth));
    s.glGc = XCreateGC(d, pixmap, 0, nullptr);
    XFreePixmap(d, pixmap);
    // A shared image holds the server's byte order, which GL must then write.
    s.shmUsable = XShmQueryExtension(d) && ImageByteOrder(d) == hostByteOrder();
}

void* framePixels(Window w, int width, int height, int* stride) {
    Display* d = liveDisplay();
    State& s = state();
    if (d == nullptr || width < 1 || height < 1) {
        return nullptr;
    }
    Frame& f = s.frames[w];
    const XImage* first = f.images[0].image;
    if (first != nullptr && (first->width != width || first->height != height)) {
        release(d, f);
    }
    if (f.images[0].image == nullptr) {
        f.shared = false;
        if (s.shmUsable) {
            f.shared = true;
            for (FrameImage& i : f.images) {
                i.image = s.shmUsable ? sharedImage(d, width, height, &i.segment) : nullptr;
            }
            if (f.images[1].image == nullptr) {
                release(d, f);
                f.shared = false;
            }
        }
        if (f.images[0].image == nullptr) {
            f.images[0].image = plainImage(d, width, height);
        }
        if (f.images[0].image == nullptr) {
            s.frames.erase(w);
            return nullptr;
        }
    }
    if (f.shared) {
        // NOTE: the server reads a shared image when it handles the put, so an image is written
        // again only once the server is known to have handled its last put. That image was put
        // two frames ago; a round trip, when one is needed, covers the other image's put too,
        // so at most every other frame takes one. (No completion event is asked for instead:
        // libxcb allocates every event it reads, and the saver's wait allocates nothing.)
        f.current = 1 - f.current;
        if (LastKnownRequestProcessed(d) < f.images[f.current].putSerial) {
            XSync(d, False);
        }
    }
    *stride = f.images[f.current].image->bytes_per_line;
    return f.images[f.current].image->data;
}

void putFrame(Window w) {
    Display* d = liveDisplay();
    State& s = state();
    auto it = s.frames.find(w);
    if (d == nullptr || it == s.frames.end()) {
        return;
    }
    Frame& f = it->second;
    FrameImage& i = f.images[f.current];
    const auto width = static_cast<unsigned>(i.image->width);
    const auto height = static_cast<unsigned>(i.image->height);
    // The window may be gone already with a destroyed parent; the error that brings is expected.
    if (f.shared) {
        i.putSerial = NextRequest(d);
        XShmPutImage(d, w, s.glGc, i.image, 0, 0, 0, 0, width, height, False);
    } else {
        XPutImage(d, w, s.glGc, i.image, 0, 0, 0, 0, width, height);
    }
    XFlush(d);
}

void dropFrame(Window w) {
    State& s = state();
    auto it = s.frames.find(w);
    if (it != s.frames.end()) {
        release(liveDisplay(), it->second);
        s.frames.erase(it);
    }
}

void dropFrames() {
    State& s = state();
    for (auto& [w, f] : s.frames) {
        release(liveDisplay(), f);
    }
    s.frames.clear();
}

} // namespace x11
