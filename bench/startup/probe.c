// Starts a program and prints how long it took until the screen's centre pixel
// shows something other than the bare root window (painted magenta here) or a
// GTK window's empty background: that is, until the program's page first
// painted there.
//   probe TIMEOUT_MS PROGRAM [ARGS...]  -> prints "<ms> <pid>" on success
// PROBE_TRACE=1 prints every colour change at the centre to standard error.
// PROBE_READY="R G B TOLERANCE RUN X0 Y0 X1 Y1" also waits, after the first paint,
// until RUN pixels side by side in one row of that box have the colour R G B
// (each channel within TOLERANCE), and prints "<first paint ms> <ready ms> <pid>".
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double nowMs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static unsigned long centrePixel(Display* display, Window root, int x, int y) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

struct Ready {
    int r, g, b, tolerance, run, x0, y0, x1, y1;
};

static int near(int a, int b, int tolerance) { return a - b <= tolerance && b - a <= tolerance; }

static int readyShown(Display* display, Window root, const struct Ready* ready) {
    XImage* image =
        XGetImage(display, root, ready->x0, ready->y0, ready->x1 - ready->x0, ready->y1 - ready->y0, AllPlanes, ZPixmap);
    if (!image) return 0;
    int found = 0;
    for (int y = 0; y < image->height && !found; y++) {
        int run = 0;
        for (int x = 0; x < image->width; x++) {
            unsigned long p = XGetPixel(image, x, y);
            int match = near((p >> 16) & 255, ready->r, ready->tolerance) &&
                        near((p >> 8) & 255, ready->g, ready->tolerance) && near(p & 255, ready->b, ready->tolerance);
            run = match ? run + 1 : 0;
            if (run >= ready->run) {
                found = 1;
                break;
            }
        }
    }
    XDestroyImage(image);
    return found;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: probe TIMEOUT_MS PROGRAM [ARGS...]\n");
        return 2;
    }
    double timeout = atof(argv[1]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "probe: no display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    int x = DisplayWidth(display, DefaultScreen(display)) / 2;
    int y = DisplayHeight(display, DefaultScreen(display)) / 2;
    // A root colour no page uses, so that a black page background counts as paint.
    XSetWindowBackground(display, root, 0xff00ff);
    XClearWindow(display, root);
    XSync(display, False);
    unsigned long bare = centrePixel(display, root, x, y);
    // The default theme's empty window, light and dark: shown before any page paints.
    const unsigned long lightWindow = 0xf6f5f4, darkWindow = 0x353535;

    // The child writes to standard error only, so that a caller reading our
    // output does not wait for the child to end.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    pid_t pid;
    double start = nowMs();
    if (posix_spawnp(&pid, argv[2], &actions, NULL, argv + 2, environ) != 0) {
        perror("probe: spawn");
        return 1;
    }
    const int trace = getenv("PROBE_TRACE") != NULL;
    struct Ready ready;
    const char* readySpec = getenv("PROBE_READY");
    int waitReady = readySpec && sscanf(readySpec, "%d %d %d %d %d %d %d %d %d", &ready.r, &ready.g, &ready.b,
                                        &ready.tolerance, &ready.run, &ready.x0, &ready.y0, &ready.x1, &ready.y1) == 9;
    unsigned long last = bare;
    double painted = -1;
    while (nowMs() - start < timeout) {
        if (painted < 0) {
            unsigned long pixel = centrePixel(display, root, x, y);
            if (trace && pixel != last) fprintf(stderr, "probe: %.1f ms #%06lx\n", nowMs() - start, pixel);
            last = pixel;
            if (pixel != bare && pixel != lightWindow && pixel != darkWindow) {
                painted = nowMs() - start;
                if (!waitReady) {
                    printf("%.1f %d\n", painted, (int)pid);
                    fflush(stdout);
                    return 0;
                }
            }
        } else if (readyShown(display, root, &ready)) {
            printf("%.1f %.1f %d\n", painted, nowMs() - start, (int)pid);
            fflush(stdout);
            return 0;
        }
        usleep(2000);
    }
    printf("timeout %d\n", (int)pid);
    return 1;
}
