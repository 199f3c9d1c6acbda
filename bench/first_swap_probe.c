/* Preloaded into the programs the benchmarks run: after every buffer swap it rewrites the file
 * that ZEPHYLS_PROBE_FILE names with "<first swap ms> <swaps so far>", times on the monotonic
 * clock, then the swap goes on as usual. */
#define _GNU_SOURCE
#include <GL/glx.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static long swaps = 0;
static double firstMs = 0.0;
static int out = -1;

void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static void (*next)(Display*, GLXDrawable) = NULL;
    if (next == NULL) {
        *(void**)(&next) = dlsym(RTLD_NEXT, "glXSwapBuffers");
    }
    if (next != NULL) {
        next(display, drawable);
    }
    if (swaps++ == 0) {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        firstMs = (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
        const char* path = getenv("ZEPHYLS_PROBE_FILE");
        out = path != NULL ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    }
    if (out >= 0) {
        char line[64];
        const int n = snprintf(line, sizeof line, "%.3f %20ld\n", firstMs, swaps);
        if (n > 0 && pwrite(out, line, (size_t)n, 0) < 0) {
            out = -1;
        }
    }
}
