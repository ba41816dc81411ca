/* Starts a program under the X server in DISPLAY and times it from the outside: from just before exec
 * to the X server's MapNotify of its first top-level window, with the program's CPU time (all threads,
 * from the scheduler's nanosecond counters) at that moment and, with --cpu-at MS, MS after exec.
 * Usage: cold_launch [--cpu-at MS] [--no-map] -- program [args...]
 * Prints one line: "map_ms X cpu_map_ms Y cpu_at_ms Z" (absent figures are -1). The program is killed. */
#define _GNU_SOURCE
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <xcb/xcb.h>

static double nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* Sum of every thread's run time; -1 when the process is gone. */
static double cpuMs(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
    DIR* tasks = opendir(path);
    if (!tasks)
        return -1;
    double total = 0;
    struct dirent* entry;
    while ((entry = readdir(tasks))) {
        if (entry->d_name[0] == '.')
            continue;
        char file[300];
        snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", (int)pid, entry->d_name);
        FILE* f = fopen(file, "r");
        unsigned long long ns = 0;
        if (f) {
            if (fscanf(f, "%llu", &ns) == 1)
                total += ns / 1e6;
            fclose(f);
        }
    }
    closedir(tasks);
    return total;
}

int main(int argc, char** argv)
{
    double cpuAt = -1;
    int waitMap = 1;
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (!strcmp(argv[i], "--cpu-at") && i + 1 < argc)
            cpuAt = atof(argv[++i]);
        else if (!strcmp(argv[i], "--no-map"))
            waitMap = 0;
    }
    if (i + 1 >= argc) {
        fprintf(stderr, "usage: cold_launch [--cpu-at MS] [--no-map] -- program [args...]\n");
        return 2;
    }
    char** command = argv + i + 1;

    xcb_connection_t* x = NULL;
    if (waitMap) {
        x = xcb_connect(NULL, NULL);
        if (xcb_connection_has_error(x)) {
            fprintf(stderr, "cold_launch: no X server\n");
            return 2;
        }
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        /* Checked, so the selection is in force before the program starts. */
        xcb_generic_error_t* error = xcb_request_check(
            x, xcb_change_window_attributes_checked(x, screen->root, XCB_CW_EVENT_MASK, &mask));
        if (error) {
            fprintf(stderr, "cold_launch: cannot watch the root window\n");
            return 2;
        }
    }

    const double start = nowMs();
    const pid_t child = fork();
    if (child == 0) {
        if (x)
            close(xcb_get_file_descriptor(x));
        execvp(command[0], command);
        _exit(127);
    }

    double mapMs = -1, cpuMapMs = -1, cpuAtMs = -1;
    if (x) {
        struct pollfd pfd = {xcb_get_file_descriptor(x), POLLIN, 0};
        while (mapMs < 0) {
            xcb_generic_event_t* event;
            while (mapMs < 0 && (event = xcb_poll_for_event(x))) {
                if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const xcb_map_notify_event_t* map = (const xcb_map_notify_event_t*)event;
                    if (!map->override_redirect) {
                        mapMs = nowMs() - start;
                        cpuMapMs = cpuMs(child);
                    }
                }
                free(event);
            }
            if (mapMs >= 0)
                break;
            int status;
            if (waitpid(child, &status, WNOHANG) == child) {
                fprintf(stderr, "cold_launch: the program ended before it showed a window\n");
                return 1;
            }
            if (nowMs() - start > 60000) {
                fprintf(stderr, "cold_launch: no window within a minute\n");
                kill(child, SIGKILL);
                return 1;
            }
            poll(&pfd, 1, 100);
        }
    }
    if (cpuAt >= 0) {
        const double wait = start + cpuAt - nowMs();
        if (wait > 0)
            usleep((useconds_t)(wait * 1000));
        cpuAtMs = cpuMs(child);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    if (x)
        xcb_disconnect(x);
    printf("map_ms %.1f cpu_map_ms %.1f cpu_at_ms %.1f\n", mapMs, cpuMapMs, cpuAtMs);
    return 0;
}
