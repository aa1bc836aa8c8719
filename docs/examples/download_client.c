/* Ask an installed launcher to download packs, with the client library.
 *
 * Usage: download_client LAUNCHER_PATH TASK [TASK...]
 *   TASK: pack names separated by "|", e.g. "maps.pkg|voices_en.pkg"
 *
 * Publishes a window, creates the download pipe, starts the launcher with "/download <window>",
 * requests every task once the launcher is ready and prints what the launcher reports. Exits 0
 * when every task completed, 1 otherwise. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include "client_sdk/launcher_client.h"

#define MAX_NAMES 64

struct conversation {
    int task_count;
    char** tasks;  /* the task texts, "a.pkg|b.pkg" */
    int completed; /* tasks reported with LC_TASK_COMPLETE */
};

/* Requests one task: its names split at "|" (empty names dropped, as the launcher does). */
static int request(lc_window window, uintptr_t id, const char* text) {
    char copy[2048];
    const char* names[MAX_NAMES];
    size_t count = 0;
    snprintf(copy, sizeof copy, "%s", text);
    for (char* name = strtok(copy, "|"); name && count < MAX_NAMES; name = strtok(NULL, "|"))
        names[count++] = name;
    return lc_download_request(window, id, names, count);
}

static void on_download_ready(void* user, lc_window window, lc_window launcher, int ok) {
    struct conversation* c = user;
    if (!ok) {
        /* It could not open the pipe or may not write to the installation; it ends and says so
         * with LC_LAUNCHER_FINISHING. */
        printf("the launcher cannot serve downloads\n");
        return;
    }
    printf("launcher %d ready\n", (int)launcher);
    /* Every task is announced at once: the launcher ends when its queue runs empty. */
    for (int i = 0; i < c->task_count; ++i) {
        if (!request(window, (uintptr_t)i + 1, c->tasks[i]))
            fprintf(stderr, "task %d not requested: %s\n", i + 1, lc_last_error());
    }
}

static void on_download_result(void* user, lc_window window, uintptr_t id, int status) {
    struct conversation* c = user;
    (void)window;
    if (status == LC_LAUNCHER_FINISHING) {
        printf("task 0: launcher finishing\n");
        lc_post_quit(0);
        return;
    }
    printf("task %lu: %s\n", (unsigned long)id,
           status == LC_TASK_COMPLETE ? "complete" : "unreadable");
    if (status == LC_TASK_COMPLETE) c->completed++;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s LAUNCHER_PATH TASK [TASK...]\n", argv[0]);
        return 2;
    }
    struct conversation c = {argc - 2, argv + 2, 0};
    lc_callbacks callbacks = {0};
    callbacks.user = &c;
    callbacks.on_download_ready = on_download_ready;
    callbacks.on_download_result = on_download_result;
    lc_window window =
        lc_register_window("ExampleDownloadClient", "Example", "example", &callbacks);
    if (!window || !lc_download_open(window)) {
        fprintf(stderr, "%s\n", lc_last_error());
        return 1;
    }
    const int launcher = lc_start_launcher(argv[1], window);
    if (launcher < 0) {
        fprintf(stderr, "%s\n", lc_last_error());
        return 1;
    }
    int code = 0;
    int ended = 0;
    for (;;) {
        const int handled = lc_wait_message(1000, &code);
        if (handled < 0) break; /* lc_post_quit: the launcher said it ends */
        if (handled == 0 && waitpid(launcher, NULL, WNOHANG) == launcher) {
            printf("the launcher ended without saying so\n");
            ended = 1;
            break;
        }
    }
    if (!ended) waitpid(launcher, NULL, 0);
    lc_download_close(window);
    lc_unregister_window(window);
    return c.completed == c.task_count ? 0 : 1;
}
