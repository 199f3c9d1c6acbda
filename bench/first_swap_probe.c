/* Preloaded into the saver by the benchmarks: records the monotonic time of the first buffer swap,
 * in milliseconds, into the file that ZEPHYLS_PROBE_FILE names, then passes every swap on. */
#define _GNU_SOURCE
#include <GL/glx.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int swapped = 0;

void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static void (*next)(Display*, GLXDrawable) = NULL;
    if (next == NULL) {
        *(void**)(&next) = dlsym(RTLD_NEXT, "glXSwapBuffers");
    }
    if (next != NULL) {
        next(display, drawable);
    }
    if (!swapped) {
        swapped = 1;
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const char* path = getenv("ZEPHYLS_PROBE_FILE");
        FILE* out = path != NULL ? fopen(path, "w") : NULL;
        if (out != NULL) {
            fprintf(out, "%.3f\n", (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6);
            fclose(out);
        }
    }
}
