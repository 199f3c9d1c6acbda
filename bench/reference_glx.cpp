// The floor for the saver's CPU use: a plain GLX program that draws what the saver draws (the
// starfield's points in one display list, one 49-vertex line strip per body, the same GL state)
// full screen on the same 33 ms timer, with none of the saver's layer, scene or host code.
//
// Usage: reference_glx [--zephyls Z] [--chasers C] [--density D]   (ends on SIGTERM)
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

volatile sig_atomic_t stopRequested = 0;
void onStop(int) {
    stopRequested = 1;
}

double nowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

uint32_t lcg = 1;
float unit() {
    lcg = lcg * 1664525u + 1013904223u;
    return static_cast<float>(lcg >> 8) / 16777216.0f;
}

// The starfield's point count for a density: single-precision steps summed until they reach 15^3.
int starCount(int density) {
    const float step = static_cast<float>(density) * 0.01f;
    const float limit = 15.0f * 15.0f * 15.0f;
    int count = 0;
    float accumulated = 0.0f;
    do {
        ++count;
        accumulated += step;
    } while (accumulated < limit);
    return count;
}

struct Body {
    float color[4];
    float position[3];
    float velocity[3];
    float trail[50][3];
    int head = 0;
};

void setupState(int stars) {
    glShadeModel(GL_SMOOTH);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(2.0f);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    glNewList(1, GL_COMPILE);
    glBegin(GL_POINTS);
    for (int i = 0; i < stars; ++i) {
        glVertex3f(unit() * 30.0f - 15.0f, unit() * 30.0f - 15.0f, unit() * 30.0f - 15.0f);
    }
    glEnd();
    glEndList();
    glPointSize(2.0f);
    const float fog[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GL_EXP);
    glFogf(GL_FOG_DENSITY, 0.18f);
    glFogfv(GL_FOG_COLOR, fog);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void project(int width, int height) {
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(120.0, static_cast<double>(width) / height, 0.1, 100.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Each body flies straight through the box at about the saver's speeds (0.02 to 0.2 a tick on
// each axis), turning slowly and bouncing off the walls, so its strip spans a similar stretch of
// the screen as the saver's trails do.
void advance(std::vector<Body>& bodies) {
    const float c = std::cos(0.02f);
    const float s = std::sin(0.02f);
    for (Body& b : bodies) {
        std::memcpy(b.trail[b.head], b.position, sizeof b.position);
        b.head = (b.head + 1) % 50;
        const float vx = b.velocity[0];
        b.velocity[0] = c * vx - s * b.velocity[2];
        b.velocity[2] = s * vx + c * b.velocity[2];
        for (int axis = 0; axis < 3; ++axis) {
            b.position[axis] += b.velocity[axis];
            if (b.position[axis] > 5.0f || b.position[axis] < -5.0f) {
                b.velocity[axis] = -b.velocity[axis];
            }
        }
    }
}

// The chase camera: one unit behind the first body, looking at it.
void drawFrame(const std::vector<Body>& bodies) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    const Body& lead = bodies.front();
    const float speed =
        std::sqrt(lead.velocity[0] * lead.velocity[0] + lead.velocity[1] * lead.velocity[1] +
                  lead.velocity[2] * lead.velocity[2]);
    gluLookAt(lead.position[0] - lead.velocity[0] / speed,
              lead.position[1] - lead.velocity[1] / speed,
              lead.position[2] - lead.velocity[2] / speed, lead.position[0], lead.position[1],
              lead.position[2], 0.0, 1.0, 0.0);
    glColor3f(0.5f, 0.5f, 0.5f);
    glCallList(1);
    for (const Body& b : bodies) {
        glColor4fv(b.color);
        glBegin(GL_LINE_STRIP);
        for (int i = b.head + 1; i < 50; ++i) {
            glVertex3fv(b.trail[i]);
        }
        for (int i = 0; i < b.head; ++i) {
            glVertex3fv(b.trail[i]);
        }
        glEnd();
    }
    glPopMatrix();
    glFlush();
}

} // namespace

int main(int argc, char** argv) {
    int zephyls = 10;
    int chasers = 25;
    int density = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--zephyls") == 0) {
            zephyls = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--chasers") == 0) {
            chasers = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--density") == 0) {
            density = std::atoi(argv[i + 1]);
        }
    }
    signal(SIGTERM, onStop);
    signal(SIGINT, onStop);

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "reference_glx: no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    // The visual the saver's windows get: double-buffered RGBA with a depth buffer.
    int attributes[] = {GLX_RGBA,
                        GLX_DOUBLEBUFFER,
                        GLX_RED_SIZE,
                        1,
                        GLX_GREEN_SIZE,
                        1,
                        GLX_BLUE_SIZE,
                        1,
                        GLX_DEPTH_SIZE,
                        1,
                        None};
    XVisualInfo* visual = glXChooseVisual(display, screen, attributes);
    if (visual == nullptr) {
        std::fprintf(stderr, "reference_glx: no double-buffered RGBA visual\n");
        return 1;
    }
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);
    XSetWindowAttributes wa = {};
    wa.override_redirect = True;
    wa.colormap = XCreateColormap(display, RootWindow(display, screen), visual->visual, AllocNone);
    wa.event_mask = ExposureMask | KeyPressMask;
    Window window =
        XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                      static_cast<unsigned>(height), 0, visual->depth, InputOutput, visual->visual,
                      CWOverrideRedirect | CWColormap | CWEventMask, &wa);
    XMapRaised(display, window);
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    glXMakeCurrent(display, window, context);

    project(width, height);
    setupState(starCount(density));
    std::vector<Body> bodies(static_cast<size_t>(zephyls + chasers));
    for (size_t i = 0; i < bodies.size(); ++i) {
        const bool red = i < static_cast<size_t>(zephyls);
        const float c[4] = {1.0f, red ? 0.0f : 0.8f, red ? 0.0f : 0.9f, 1.0f};
        std::memcpy(bodies[i].color, c, sizeof c);
        for (int axis = 0; axis < 3; ++axis) {
            bodies[i].position[axis] = unit() * 10.0f - 5.0f;
            bodies[i].velocity[axis] = (unit() < 0.5f ? -1.0f : 1.0f) * (0.02f + unit() * 0.18f);
        }
        for (auto& point : bodies[i].trail) {
            std::memcpy(point, bodies[i].position, sizeof point);
        }
    }

    // One tick and one frame every 33 ms; the wait blocks on the X connection until then.
    double next = nowMs() + 33.0;
    while (stopRequested == 0) {
        const double left = next - nowMs();
        if (left > 0) {
            pollfd p = {ConnectionNumber(display), POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::ceil(left)));
        }
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        if (nowMs() < next) {
            continue;
        }
        next += 33.0;
        advance(bodies);
        drawFrame(bodies);
        glXSwapBuffers(display, window);
    }
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFree(visual);
    XCloseDisplay(display);
    return 0;
}
