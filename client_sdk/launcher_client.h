/*
 * launcher_client.h - what a game client links to work with the launcher.
 *
 * The launcher starts the client, finds its main window by class name, checks the window's
 * identity with a short data handshake, waits for the client to report that it is up, brings the
 * window to the front when the player starts the launcher again, and, on the client's request,
 * downloads extra packages while the client runs. This library does the client's half of all of
 * that; docs/client-contract.md describes the same contract for clients that do not use it.
 *
 * Threads: a main window belongs to the thread that registered it. That thread pumps its messages
 * (lc_pump_messages, lc_wait_message), and every callback of the window runs on it, inside those
 * calls. The download functions are called on that thread too. lc_signal_started,
 * lc_parse_launch_args, lc_encode_task and lc_last_error may be called from any thread.
 *
 * Errors: a function that fails returns 0 (or -1 where noted) and leaves a message for
 * lc_last_error on the calling thread.
 *
 * Text is UTF-8 everywhere in this interface.
 */
#ifndef LAUNCHER_CLIENT_SDK_LAUNCHER_CLIENT_H
#define LAUNCHER_CLIENT_SDK_LAUNCHER_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A window handle: a positive number unique on the machine; 0 is no window. */
typedef int32_t lc_window;

/* The name of the event the launcher waits on after starting the client. */
#define LC_START_EVENT_NAME "{E44BFF50-25BA-49A3-9C71-EBC1AAC8D22E}"
/* WM_COPYDATA and the data kind of the identity handshake. */
#define LC_WM_COPYDATA 0x004A
#define LC_IDENTITY_KIND 1000
/* WM_ACTIVATE and its wParam for "restore the window and bring it to the front". */
#define LC_WM_ACTIVATE 0x0006
#define LC_WA_ACTIVE 1
/* Download requests: a new task (client -> launcher), ready (launcher -> client), result
 * (launcher -> client). */
#define LC_MSG_DOWNLOAD_TASK 2574
#define LC_MSG_DOWNLOAD_READY 2674
#define LC_MSG_DOWNLOAD_RESULT 2675
/* The status of LC_MSG_DOWNLOAD_RESULT. */
#define LC_TASK_UNREADABLE 1    /* the launcher could not read the task text */
#define LC_LAUNCHER_FINISHING 2 /* the launcher ends; task id 0 */
#define LC_TASK_COMPLETE 3      /* downloaded and unpacked, or all names were fetched before */
/* The most bytes of task text the launcher reads for one task. */
#define LC_MAX_TASK_BYTES 2046

/* The bytes of a WM_COPYDATA message: its lParam points at one of these, valid only while the
 * callback runs. */
typedef struct lc_copy_data {
    uintptr_t kind;
    uint32_t size;
    const void* data;
} lc_copy_data;

/* What the main window reports. Every member may be NULL; `user` is passed back as it is. Each
 * callback runs on the window's thread while it pumps messages. */
typedef struct lc_callbacks {
    void* user;
    /* The identity handshake arrived with `size` bytes of `data`. `match` says whether they hold
     * the short name given at registration (the text up to the first zero byte equals it). The
     * return value is the reply; return `match` to keep the contract. When NULL, the reply is
     * `match`. */
    int (*on_identity)(void* user, lc_window window, const void* data, uint32_t size, int match);
    /* WM_ACTIVATE: the launcher asks to restore the client's window and bring it to the front
     * (`wparam` is LC_WA_ACTIVE). */
    void (*on_activate)(void* user, lc_window window, uintptr_t wparam);
    /* LC_MSG_DOWNLOAD_READY: the launcher started for downloads has opened the pipe (`ok` 1) and
     * tasks may be requested now, or it could not open it or may not write to the installation
     * (`ok` 0) and ends. `launcher` is the launcher's window. */
    void (*on_download_ready)(void* user, lc_window window, lc_window launcher, int ok);
    /* LC_MSG_DOWNLOAD_RESULT: `status` is LC_TASK_COMPLETE or LC_TASK_UNREADABLE for the task
     * `task_id`, or LC_LAUNCHER_FINISHING (task id 0) when the launcher ends. */
    void (*on_download_result)(void* user, lc_window window, uintptr_t task_id, int status);
    /* Every other message (WM_COPYDATA of another kind included: lparam then points at an
     * lc_copy_data). The return value is the message's result. When NULL, the result is 0. */
    intptr_t (*on_message)(void* user, lc_window window, uint32_t msg, uintptr_t wparam,
                           intptr_t lparam);
} lc_callbacks;

/* The text of the last error of the calling thread ("" when none). Valid until the next call of
 * this library on the same thread. */
const char* lc_last_error(void);

/* --- Main window ---------------------------------------------------------------------------- */

/* Creates the client's main window, owned by the calling thread, and publishes it so that the
 * launcher finds it by `class_name` and may send it messages. `short_name` is the identity
 * answered in the handshake (the launcher's shortName setting). `callbacks` is copied; it may be
 * NULL. Returns the window, or 0 (NULL class or short name, empty class name, no free handle, or
 * the window could not be published, for instance because the user's IPC folder is refused:
 * lc_last_error() names the folder and the reason). */
lc_window lc_register_window(const char* class_name, const char* title, const char* short_name,
                             const lc_callbacks* callbacks);
/* Destroys the window and closes its download pipe. Call it on the window's thread. Returns 0 for
 * an unknown window. */
int lc_unregister_window(lc_window window);

/* Handles every message waiting for the calling thread, without waiting. Returns 1, or 0 when
 * the quit request (lc_post_quit) was reached; *exit_code (may be NULL) then holds its code. */
int lc_pump_messages(int* exit_code);
/* Waits at most `timeout_ms` (0xFFFFFFFF: no limit) for the next message of the calling thread
 * and handles it. Returns 1 when a message was handled, 0 on time-out, -1 when the quit request
 * was reached (*exit_code, may be NULL, then holds its code). Sent messages, such as the
 * handshake, are answered while waiting. */
int lc_wait_message(uint32_t timeout_ms, int* exit_code);
/* Asks the calling thread's message loop to end: the wait functions report the quit request once
 * every message posted to the thread has been handled. */
void lc_post_quit(int exit_code);

/* --- Start ---------------------------------------------------------------------------------- */

/* Tells the launcher that the client is up: sets the event LC_START_EVENT_NAME in the user's IPC
 * folder. Call it once the main window is registered. Returns 0 when no launcher waits for it
 * (the client was not started by a launcher, or the launcher gave up) or the IPC folder is
 * refused; lc_last_error() says which. Any thread. */
int lc_signal_started(void);

/* --- Command line --------------------------------------------------------------------------- */

/* The values of the command line the launcher starts the client with:
 *   "<program>" [<process args>] -server <url> [-affiliateid <v>] [-referrerid <v>]
 *   [-promocode <v>]
 * Values are as the launcher inserted them (unquoted, they may hold spaces). The strings belong
 * to the structure; free them with lc_free_launch_args. */
typedef struct lc_launch_args {
    const char* program;      /* the program path, without its quotes */
    const char* process_args; /* "" when none */
    const char* server;
    const char* affiliate_id; /* NULL when absent */
    const char* referrer_id;  /* NULL when absent */
    const char* promocode;    /* NULL when absent */
    void* storage_;           /* private */
} lc_launch_args;

/* Parses a command line of the form above. Returns 1 and fills *out, or 0 (and *out is empty)
 * when the text is malformed: no quoted program path at its head, an unterminated quote, no
 * space after the path, no " -server " or an empty address, an option repeated or out of order,
 * an option without a value. Any thread. */
int lc_parse_launch_args(const char* command_line, lc_launch_args* out);
/* The command line this process was started with, from main's arguments: the text the launcher
 * gave, with the program's quoted path put in front when the text does not start with it.
 * Returns 1 and fills *out as lc_parse_launch_args does, or 0. Call it on any thread. */
int lc_launch_args_from_main(int argc, char** argv, lc_launch_args* out);
/* The raw text behind lc_launch_args_from_main: the command line as the launcher gave it (the
 * text after the program name). Returns its length; copies at most size - 1 bytes and a zero into
 * buffer when size > 0. */
size_t lc_command_line_text(int argc, char** argv, char* buffer, size_t size);
/* Frees the strings of *args and empties it. NULL and empty structures are fine. */
void lc_free_launch_args(lc_launch_args* args);

/* --- Download requests ---------------------------------------------------------------------- */

/* The order of a download conversation:
 *   1. lc_download_open: create the pipe "launcher_<window>";
 *   2. lc_start_launcher: start the installed launcher with "/download <window>";
 *   3. on_download_ready with ok 1: the launcher is connected;
 *   4. lc_download_request for each task; on_download_result reports each one;
 *   5. the launcher ends once its queue is empty (on_download_result with LC_LAUNCHER_FINISHING);
 *      request the next task before the current one completes to keep it going;
 *   6. lc_download_close. */

/* Creates the pipe the launcher connects to ("launcher_" + the window's decimal value), owned by
 * the window. Returns 0 for an unknown window or when the pipe cannot be created (lc_last_error()
 * gives the cause). */
int lc_download_open(lc_window window);
/* Starts the launcher at `launcher_path` (the installation's "Launcher.exe") with the command
 * line "/download <window>". Returns its process id, or -1 when it cannot be started. The launcher
 * is a child of the calling process: collect its exit status (waitpid) when it ends. */
int lc_start_launcher(const char* launcher_path, lc_window window);
/* Encodes a task: the names as UTF-16LE, separated by "|". Returns the byte count and writes the
 * bytes to out when out_size is large enough (out may be NULL to ask for the size). Returns 0 when
 * a name is NULL, holds "|" or is not valid UTF-8, when the text would be empty (the launcher
 * takes an empty task for "nothing more to do"), or longer than LC_MAX_TASK_BYTES, or when
 * out_size is too small for a non-NULL out. Any thread. */
size_t lc_encode_task(const char* const* names, size_t count, unsigned char* out, size_t out_size);
/* Requests a task: writes its text into the pipe, then posts LC_MSG_DOWNLOAD_TASK (task_id, byte
 * count) to the launcher's window. Needs on_download_ready with ok 1 first. Returns 0 when the
 * names cannot be encoded (see lc_encode_task), the launcher is not connected, or writing or
 * posting fails. */
int lc_download_request(lc_window window, uintptr_t task_id, const char* const* names,
                        size_t count);
/* Tells a connected launcher that nothing more is coming: posts LC_MSG_DOWNLOAD_TASK (0, 0). The
 * launcher ends on it, also in the middle of a task, so call it only once every requested task
 * was reported. Returns 0 when the launcher is not connected. */
int lc_download_end(lc_window window);
/* Closes the pipe. Returns 0 when the window has none open. */
int lc_download_close(lc_window window);

#ifdef __cplusplus
}
#endif

#endif /* LAUNCHER_CLIENT_SDK_LAUNCHER_CLIENT_H */
