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
    float centre[3];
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

// Each body circles slowly about its own point of the box, moving about as far per tick as the
// saver's bodies do, so its strip changes every tick and covers a similar stretch of the screen.
void advance(std::vector<Body>& bodies, unsigned tick) {
    for (size_t i = 0; i < bodies.size(); ++i) {
        Body& b = bodies[i];
        const float t = static_cast<float>(tick) * 0.1f + static_cast<float>(i);
        b.trail[b.head][0] = b.centre[0] + 0.5f * std::cos(t);
        b.trail[b.head][1] = b.centre[1] + 0.5f * std::sin(t * 0.7f);
        b.trail[b.head][2] = b.centre[2] + 0.5f * std::sin(t);
        b.head = (b.head + 1) % 50;
    }
}

void drawFrame(const std::vector<Body>& bodies, unsigned tick) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -3.0f);
    glRotatef(static_cast<float>(tick % 360), 0.0f, 1.0f, 0.0f);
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
    int attributes[] = {
        GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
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
        for (float& axis : bodies[i].centre) {
            axis = unit() * 10.0f - 5.0f;
        }
        for (auto& point : bodies[i].trail) {
            std::memcpy(point, bodies[i].centre, sizeof point);
        }
    }

    // One tick and one frame every 33 ms; the wait blocks on the X connection until then.
    unsigned tick = 0;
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
        advance(bodies, tick);
        drawFrame(bodies, tick);
        glXSwapBuffers(display, window);
        ++tick;
    }
    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFree(visual);
    XCloseDisplay(display);
    return 0;
}
