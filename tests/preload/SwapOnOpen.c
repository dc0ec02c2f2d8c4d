/* Preloaded (LD_PRELOAD) into a program under test to rename files at the exact moment a
 * race would: when the program first opens the path KESTRIN_SWAP_PATH (open, open64 or
 * openat with that same path), the renames KESTRIN_SWAP_RENAMES ("from|to|from|to...") are
 * made, right before the open when KESTRIN_SWAP_WHEN is "before", else right after it.
 * Once per process; a rename that fails is said on standard error. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int gSwapped;

static void swapNames(void) {
    gSwapped = 1;
    const char* renames = getenv("KESTRIN_SWAP_RENAMES");
    if (renames == NULL) return;
    char* copy = strdup(renames);
    if (copy == NULL) return;
    char* state = NULL;
    for (char* from = strtok_r(copy, "|", &state); from != NULL; from = strtok_r(NULL, "|", &state)) {
        char* to = strtok_r(NULL, "|", &state);
        if (to == NULL) break;
        if (rename(from, to) != 0) {
            static const char text[] = "swap-on-open: a rename failed\n";
            ssize_t ignored = write(2, text, sizeof text - 1);
            (void)ignored;
        }
    }
    free(copy);
}

/* Whether this open of path is the moment (before or after it) to swap. */
static int moment(const char* path, int before) {
    if (gSwapped || path == NULL) return 0;
    const char* target = getenv("KESTRIN_SWAP_PATH");
    const char* when = getenv("KESTRIN_SWAP_WHEN");
    const int swapBefore = when != NULL && strcmp(when, "before") == 0;
    return target != NULL && strcmp(path, target) == 0 && swapBefore == before;
}

static mode_t modeOf(int flags, va_list arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? (mode_t)va_arg(arguments, int) : 0;
}

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);

static int openNamed(const char* symbol, const char* path, int flags, mode_t mode) {
    const OpenFunction real = (OpenFunction)dlsym(RTLD_NEXT, symbol);
    if (moment(path, 1)) swapNames();
    const int result = real(path, flags, mode);
    if (moment(path, 0)) swapNames();
    return result;
}

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openNamed("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openNamed("open64", path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    const OpenAtFunction real = (OpenAtFunction)dlsym(RTLD_NEXT, "openat");
    if (moment(path, 1)) swapNames();
    const int result = real(folder, path, flags, mode);
    if (moment(path, 0)) swapNames();
    return result;
}
