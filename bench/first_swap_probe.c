/* Preloaded into the programs the benchmarks run: after every frame shown (tests/support/
 * frame_put_hook.h) it rewrites the file that ZEPHYLS_PROBE_FILE names with
 * "<first frame ms> <frames so far>", times on the monotonic clock. */
#define _GNU_SOURCE
#include "tests/support/frame_put_hook.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static long swaps = 0;
static double firstMs = 0.0;
static int out = -1;

static void beforeFramePut(void) {}

static void afterFramePut(void) {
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
