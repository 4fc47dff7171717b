/* Starts a program and says how long it took until the X server had the first pixel of its
 * window: from just before the process is spawned to the first change of the window's contents
 * (the DAMAGE extension) after which its middle is no longer the black of an empty window.
 *
 *   first_pixel [-t SECONDS] PROGRAM [ARG ...]
 *
 * Prints the milliseconds on standard output, then ends the program (SIGTERM) and waits for it.
 * Exit status 0 with a figure, 1 when no window showed within the bound (60 s unless -t), 2 for
 * bad arguments or no display. bench/desktop_bench builds and runs it. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* A window that goes before its first frame (the game recreating it for its renderer) is no
 * error: its pixel is then simply not there. */
static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

/* Whether the middle of `w` shows something other than black. */
static int drawn(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 1) return 0;
    XImage* img = XGetImage(d, w, a.width / 2, a.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    const unsigned long pixel = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return (pixel & 0xffffff) != 0;
}

int main(int argc, char** argv) {
    double bound = 60;
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "-t") == 0) {
        bound = atof(argv[2]);
        first = 3;
    }
    if (first >= argc || bound <= 0) {
        fprintf(stderr, "usage: first_pixel [-t SECONDS] PROGRAM [ARG ...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "first_pixel: no display\n");
        return 2;
    }
    int damage_event, damage_error;
    if (!XDamageQueryExtension(d, &damage_event, &damage_error)) {
        fprintf(stderr, "first_pixel: the display has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);

    const double start = now_ms();
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[first], NULL, NULL, argv + first, environ);
    if (spawned != 0) {
        fprintf(stderr, "first_pixel: cannot start %s: %s\n", argv[first], strerror(spawned));
        return 2;
    }

    double at = -1;
    const int fd = ConnectionNumber(d);
    while (at < 0) {
        while (at < 0 && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            const double seen = now_ms();
            if (e.type == CreateNotify) {
                XDamageCreate(d, e.xcreatewindow.window, XDamageReportNonEmpty);
            } else if (e.type == damage_event + XDamageNotify) {
                const XDamageNotifyEvent* n = (const XDamageNotifyEvent*)&e;
                XDamageSubtract(d, n->damage, None, None);
                if (drawn(d, n->drawable)) at = seen;
            }
        }
        if (at >= 0) break;
        const double left = start + bound * 1e3 - now_ms();
        int status;
        if (left <= 0 || waitpid(pid, &status, WNOHANG) == pid) {
            if (left > 0) pid = -1;
            break;
        }
        struct pollfd p = {fd, POLLIN, 0};
        poll(&p, 1, left < 100 ? (int)left + 1 : 100);
    }
    if (pid > 0) {
        kill(pid, SIGTERM);
        while (waitpid(pid, NULL, 0) < 0 && errno == EINTR) {
        }
    }
    XCloseDisplay(d);
    if (at < 0) {
        fprintf(stderr, "first_pixel: %s drew no window\n", argv[first]);
        return 1;
    }
    printf("%.1f\n", at - start);
    return 0;
}
