/* Preloaded by the display connection test. The X library polls a new connection, then writes its
 * set-up with writev; a server that closes the connection between the two makes that write fail
 * (SIGPIPE). On the connection to the Unix socket whose abstract name ZEPHYLS_HOLD_SOCKET gives,
 * this makes that order certain: the client's first poll finds what a poll before the close
 * finds, room to write and nothing to read, and its first writev waits until the server has
 * closed the connection (or 20 seconds have passed). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <poll.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>

static int heldFd = -1;
static int polled = 0;

static int namesHeldSocket(const struct sockaddr* address, socklen_t size) {
    const char* held = getenv("ZEPHYLS_HOLD_SOCKET");
    const size_t start = offsetof(struct sockaddr_un, sun_path);
    if (held == NULL || address == NULL || address->sa_family != AF_UNIX || size <= start + 1) {
        return 0;
    }
    const struct sockaddr_un* local = (const struct sockaddr_un*)address;
    const size_t length = strlen(held);
    return local->sun_path[0] == '\0' && size - start - 1 == length &&
           memcmp(local->sun_path + 1, held, length) == 0;
}

/* Declared as the C library declares it. */
int connect(int fd, __CONST_SOCKADDR_ARG address, socklen_t size) {
    static int (*real)(int, __CONST_SOCKADDR_ARG, socklen_t);
    if (real == NULL) {
        *(void**)(&real) = dlsym(RTLD_NEXT, "connect");
    }
    const int result = real(fd, address, size);
    if (result == 0 && namesHeldSocket(address.__sockaddr__, size)) {
        heldFd = fd;
    }
    return result;
}

int poll(struct pollfd* fds, nfds_t count, int timeout) {
    static int (*real)(struct pollfd*, nfds_t, int);
    if (real == NULL) {
        *(void**)(&real) = dlsym(RTLD_NEXT, "poll");
    }
    /* What a poll made before the server's close finds: room to write, nothing to read. */
    for (nfds_t i = 0; i < count && heldFd >= 0 && !polled; ++i) {
        if (fds[i].fd == heldFd && (fds[i].events & POLLOUT) != 0) {
            for (nfds_t j = 0; j < count; ++j) {
                fds[j].revents = j == i ? POLLOUT : 0;
            }
            polled = 1;
            return 1;
        }
    }
    return real(fds, count, timeout);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
    static ssize_t (*real)(int, const struct iovec*, int);
    if (real == NULL) {
        *(void**)(&real) = dlsym(RTLD_NEXT, "writev");
    }
    if (fd >= 0 && fd == heldFd) {
        heldFd = -1;
        struct pollfd hangUp = {fd, POLLRDHUP, 0};
        poll(&hangUp, 1, 20000);
    }
    return real(fd, parts, count);
}
