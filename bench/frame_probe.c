/* Preloaded into the saver by saver_bench's frame-pacing runs. After every frame shown
 * (tests/support/frame_put_hook.h) it appends
 * "<ms> <bytes> <peak bytes>\n" to the file that ZEPHYLS_FRAME_FILE names: the time on the
 * monotonic clock, and the heap that the executable's own code holds (allocations made by calls
 * from its code, through malloc, calloc, realloc or operator new, not yet freed) now and at most.
 * What the libraries allocate on their own, the GL driver above all, is not counted. */
#define _GNU_SOURCE
#include "tests/support/frame_put_hook.h"

#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* p, size_t size);
extern void __libc_free(void* p);

/* The executable's code, where a counted allocation's caller lies. */
static uintptr_t codeStart = 0;
static uintptr_t codeEnd = 0;

/* Live counted blocks, open addressing on the pointer; small, so that it adds little to the RSS.
 * Our code allocates on the main thread; other threads only look up what they free. */
#define SLOTS (1u << 16)
static void* slots[SLOTS];
static size_t sizes[SLOTS];
static size_t liveBytes = 0;
static size_t peakBytes = 0;
static int tableFull = 0;

static int findCode(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    (void)data;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
        if (ph->p_type == PT_LOAD && (ph->p_flags & PF_X) != 0) {
            codeStart = info->dlpi_addr + ph->p_vaddr;
            codeEnd = codeStart + ph->p_memsz;
        }
    }
    return 1; /* the first object is the executable */
}

__attribute__((constructor)) static void start(void) {
    dl_iterate_phdr(findCode, NULL);
}

static int fromOurCode(const void* caller) {
    const uintptr_t a = (uintptr_t)caller;
    return a >= codeStart && a < codeEnd;
}

static size_t slotOf(const void* p) {
    return (size_t)(((uintptr_t)p >> 4) * 0x9E3779B97F4A7C15ull >> 48) & (SLOTS - 1);
}

static void remember(void* p) {
    if (p == NULL) {
        return;
    }
    const size_t size = malloc_usable_size(p);
    for (size_t i = slotOf(p), n = 0; n < SLOTS; i = (i + 1) & (SLOTS - 1), ++n) {
        void* s = __atomic_load_n(&slots[i], __ATOMIC_RELAXED);
        if (s == NULL || s == (void*)1) {
            sizes[i] = size;
            __atomic_store_n(&slots[i], p, __ATOMIC_RELEASE);
            liveBytes += size;
            if (liveBytes > peakBytes) {
                peakBytes = liveBytes;
            }
            return;
        }
    }
    tableFull = 1;
}

static void forget(void* p) {
    if (p == NULL) {
        return;
    }
    for (size_t i = slotOf(p), n = 0; n < SLOTS; i = (i + 1) & (SLOTS - 1), ++n) {
        void* s = __atomic_load_n(&slots[i], __ATOMIC_ACQUIRE);
        if (s == p) {
            liveBytes -= sizes[i];
            /* A tombstone keeps later entries of the same chain reachable. */
            __atomic_store_n(&slots[i], (void*)1, __ATOMIC_RELEASE);
            return;
        }
        if (s == NULL) {
            return;
        }
    }
}

void* malloc(size_t size) {
    void* p = __libc_malloc(size);
    if (fromOurCode(__builtin_return_address(0))) {
        remember(p);
    }
    return p;
}

void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    if (fromOurCode(__builtin_return_address(0))) {
        remember(p);
    }
    return p;
}

void* realloc(void* old, size_t size) {
    forget(old);
    void* p = __libc_realloc(old, size);
    if (fromOurCode(__builtin_return_address(0))) {
        remember(p);
    }
    return p;
}

void free(void* p) {
    forget(p);
    __libc_free(p);
}

/* operator new and new[], plain and nothrow: counted when called from our code. */
static void* allocateFor(size_t size, const void* caller) {
    void* p = __libc_malloc(size == 0 ? 1 : size);
    if (fromOurCode(caller)) {
        remember(p);
    }
    return p;
}

void* _Znwm(size_t size) {
    return allocateFor(size, __builtin_return_address(0));
}

void* _Znam(size_t size) {
    return allocateFor(size, __builtin_return_address(0));
}

void* _ZnwmRKSt9nothrow_t(size_t size, const void* tag) {
    (void)tag;
    return allocateFor(size, __builtin_return_address(0));
}

void* _ZnamRKSt9nothrow_t(size_t size, const void* tag) {
    (void)tag;
    return allocateFor(size, __builtin_return_address(0));
}

static double nowMs(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static void beforeFramePut(void) {}

static void afterFramePut(Display* display, Drawable drawable, const XImage* image, unsigned width,
                          unsigned height) {
    (void)display;
    (void)drawable;
    (void)image;
    (void)width;
    (void)height;
    static int out = -2;
    if (out == -2) {
        const char* path = getenv("ZEPHYLS_FRAME_FILE");
        out = path != NULL ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600)
                           : -1;
    }
    if (out >= 0) {
        char line[96];
        const int n = snprintf(line, sizeof line, "%.3f %zu %zu%s\n", nowMs(), liveBytes, peakBytes,
                               tableFull ? " full" : "");
        if (n > 0 && write(out, line, (size_t)n) < 0) {
            out = -1;
        }
    }
}
