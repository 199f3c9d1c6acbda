/* Preloaded into the saver by the idle-allocation test: counts the heap allocations that the
 * process's main thread makes between two frames shown (tests/support/frame_put_hook.h), and
 * those of them made before the frame's first glClear (the wait, the timer, the tick and the
 * paint's own bookkeeping, no drawing). Intervals that start a second or more after the first
 * frame count; after each frame the file
 * that ZEPHYLS_ALLOC_FILE names is rewritten with
 * "<intervals> <allocations before drawing> <allocations in the whole intervals>". */
#define _GNU_SOURCE
#include "tests/support/frame_put_hook.h"

#include <GL/gl.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

static pthread_t mainThread;
static int beforeDrawing = 0; /* from a swap's return to the next glClear */
static int inInterval = 0;    /* from a swap's return to the next swap */
static long countBefore = 0;
static long countWhole = 0;

static long intervals = 0;
static long totalBefore = 0;
static long totalWhole = 0;
static double firstSwapMs = -1.0;
static int out = -2;

__attribute__((constructor)) static void start(void) {
    mainThread = pthread_self();
}

static void count(void) {
    if (inInterval && pthread_equal(pthread_self(), mainThread)) {
        ++countWhole;
        countBefore += beforeDrawing;
    }
}

void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* p, size_t size) {
    count();
    return __libc_realloc(p, size);
}

void* memalign(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** p, size_t alignment, size_t size) {
    count();
    *p = __libc_memalign(alignment, size);
    return *p != NULL ? 0 : 12; /* ENOMEM */
}

static double nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

void glClear(GLbitfield mask) {
    static void (*next)(GLbitfield) = NULL;
    beforeDrawing = 0;
    if (next == NULL) {
        *(void**)(&next) = dlsym(RTLD_NEXT, "glClear");
    }
    if (next != NULL) {
        next(mask);
    }
}

/* A frame's put ends the interval before it; the next starts when the put returns. */
static void beforeFramePut(void) {
    const double now = nowMs();
    if (inInterval && firstSwapMs >= 0.0 && now - firstSwapMs >= 1000.0) {
        ++intervals;
        totalBefore += countBefore;
        totalWhole += countWhole;
    }
    inInterval = 0;
    beforeDrawing = 0;
    if (firstSwapMs < 0.0) {
        firstSwapMs = now;
    }
}

static void afterFramePut(Display* display, Drawable drawable, const XImage* image, unsigned width,
                          unsigned height) {
    (void)display;
    (void)drawable;
    (void)image;
    (void)width;
    (void)height;
    if (out == -2) {
        const char* path = getenv("ZEPHYLS_ALLOC_FILE");
        out = path != NULL ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    }
    if (out >= 0) {
        char line[80];
        const int n =
            snprintf(line, sizeof line, "%20ld %20ld %20ld\n", intervals, totalBefore, totalWhole);
        if (n > 0 && pwrite(out, line, (size_t)n, 0) < 0) {
            out = -1;
        }
    }
    countBefore = 0;
    countWhole = 0;
    beforeDrawing = 1;
    inInterval = 1;
}
