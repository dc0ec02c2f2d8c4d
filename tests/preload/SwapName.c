// A library preloaded into a program under test (LD_PRELOAD) that swaps names at the exact
// moment another user's race would need: around the program's first look-up of a name. It
// also says on standard error whenever the program opens a watched file for reading or
// writing, which a careful program never does.
//
//   SWAP_NAME     the path whose first look-up triggers the swap (as the program spells it)
//   SWAP_LINK     a link, prepared beside it, that rename() moves over SWAP_NAME
//   SWAP_RENAMES  instead of SWAP_LINK, the renames to make: "from|to|from|to..."
//   SWAP_AFTER    "lookup": after the first stat, lstat or open of the name (the default);
//                 "open": after the first open of the name, whatever its flags;
//                 "before-open": right before that first open
//   SWAP_WHILE    a folder: the swap is made only at a look-up while it holds something (the
//                 import's temporary folder, which holds the import's own folder while it runs,
//                 so that the host's checks before the import pass and the writer meets the swap)
//   SWAP_WATCH    the file (a FIFO, a device) whose opening is reported: a line
//                 "swap-preload: opened SWAP_WATCH" on standard error
//   SWAP_SLEEPS   set: at each open of SWAP_NAME that may create it (O_CREAT), says how many
//                 calls that sleep (nanosleep, clock_nanosleep, usleep) the program made since
//                 its last look-up of the name: a line "swap-preload: N sleeps between the
//                 look-up and the creating open" on standard error
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static const char* gName;
static const char* gLink;
static const char* gRenames;
static const char* gWhile;
static int gAfterOpenOnly;
static int gBeforeOpen;
static int gSwapped;
static int gWatching;
static struct stat gWatched;
static int gCountSleeps;
static long gSleeps = -1;  // since the last look-up of SWAP_NAME; -1 before one
static long gLookingThread;  // the thread that looked it up: only its sleeps count

__attribute__((constructor)) static void start(void) {
    gName = getenv("SWAP_NAME");
    gLink = getenv("SWAP_LINK");
    gRenames = getenv("SWAP_RENAMES");
    gWhile = getenv("SWAP_WHILE");
    const char* after = getenv("SWAP_AFTER");
    gBeforeOpen = after != NULL && strcmp(after, "before-open") == 0;
    gAfterOpenOnly = gBeforeOpen || (after != NULL && strcmp(after, "open") == 0);
    const char* watch = getenv("SWAP_WATCH");
    gWatching = watch != NULL && stat(watch, &gWatched) == 0;
    gCountSleeps = getenv("SWAP_SLEEPS") != NULL;
}

// A look-up of path (flags: the open's, or 0 for a stat): a creating open of SWAP_NAME says
// how many sleeps came since the last look-up; any look-up of it starts the count again.
static void countedLookUp(const char* path, int flags) {
    if (!gCountSleeps || gName == NULL || path == NULL || strcmp(path, gName) != 0) return;
    if ((flags & O_CREAT) != 0 && gSleeps >= 0) {
        char line[96];
        const int length = snprintf(line, sizeof line, "swap-preload: %ld sleeps between the look-up and the creating open\n", gSleeps);
        if (length > 0) (void)!write(2, line, (size_t)length);
    }
    gSleeps = 0;
    gLookingThread = syscall(SYS_gettid);
}

static void slept(void) {
    if (gSleeps >= 0 && syscall(SYS_gettid) == gLookingThread) ++gSleeps;
}

static void swapFailed(void) {
    static const char failed[] = "swap-preload: the swap failed\n";
    (void)!write(2, failed, sizeof failed - 1);
}

// Makes the renames of SWAP_RENAMES, in order.
static void renameAll(void) {
    char* copy = strdup(gRenames);
    if (copy == NULL) {
        swapFailed();
        return;
    }
    char* state = NULL;
    for (char* from = strtok_r(copy, "|", &state); from != NULL; from = strtok_r(NULL, "|", &state)) {
        char* to = strtok_r(NULL, "|", &state);
        if (to == NULL || rename(from, to) != 0) swapFailed();
    }
    free(copy);
}

// True when the folder holds an entry besides "." and "..". Raw calls: the hooks below must
// not see them.
static int holdsSomething(const char* folder) {
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[4096] __attribute__((aligned(8)));
    int found = 0;
    long got;
    while (!found && (got = syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0) {
        for (long at = 0; at < got;) {
            const unsigned short length = *(const unsigned short*)(buffer + at + 16);
            const char* name = buffer + at + 19;
            at += length;
            if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) found = 1;
        }
    }
    close(fd);
    return found;
}

// The program looks path up (opening it, or not), before the call (before) or after it.
static void lookedUp(const char* path, int opening, int before) {
    if (gSwapped || gName == NULL || (gLink == NULL && gRenames == NULL) || path == NULL || strcmp(path, gName) != 0) {
        return;
    }
    if ((gAfterOpenOnly && !opening) || before != gBeforeOpen) return;
    if (gWhile != NULL && !holdsSomething(gWhile)) return;
    gSwapped = 1;
    if (gRenames != NULL) {
        renameAll();
    } else if (rename(gLink, gName) != 0) {
        swapFailed();
    }
}

static void opened(int fd, int flags) {
    if (fd < 0 || !gWatching || (flags & O_PATH) != 0) return;
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_dev != gWatched.st_dev || info.st_ino != gWatched.st_ino) return;
    static const char note[] = "swap-preload: opened ";
    const char* watch = getenv("SWAP_WATCH");
    (void)!write(2, note, sizeof note - 1);
    (void)!write(2, watch, strlen(watch));
    (void)!write(2, "\n", 1);
}

static mode_t modeOf(int flags, va_list list) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(list, int) : 0;
}

#define NEXT(name, type) \
    static type next = NULL; \
    if (next == NULL) next = (type)dlsym(RTLD_NEXT, name)

typedef int (*OpenFunction)(const char*, int, ...);
typedef int (*OpenAtFunction)(int, const char*, int, ...);
typedef FILE* (*FopenFunction)(const char*, const char*);
typedef int (*StatFunction)(const char*, struct stat*);

static int openAs(const char* symbol, const char* path, int flags, mode_t mode) {
    NEXT("open", OpenFunction);
    static OpenFunction next64 = NULL;
    if (next64 == NULL) next64 = (OpenFunction)dlsym(RTLD_NEXT, "open64");
    lookedUp(path, 1, 1);
    countedLookUp(path, flags);
    const int fd = (strcmp(symbol, "open64") == 0 ? next64 : next)(path, flags, mode);
    opened(fd, flags);
    lookedUp(path, 1, 0);
    return fd;
}

int open(const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = modeOf(flags, list);
    va_end(list);
    return openAs("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = modeOf(flags, list);
    va_end(list);
    return openAs("open64", path, flags, mode);
}

static int openAtAs(OpenAtFunction next, int folder, const char* path, int flags, mode_t mode) {
    const int named = folder == AT_FDCWD || path[0] == '/';
    if (named) lookedUp(path, 1, 1);
    if (named) countedLookUp(path, flags);
    const int fd = next(folder, path, flags, mode);
    opened(fd, flags);
    if (named) lookedUp(path, 1, 0);
    return fd;
}

int openat(int folder, const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = modeOf(flags, list);
    va_end(list);
    NEXT("openat", OpenAtFunction);
    return openAtAs(next, folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list list;
    va_start(list, flags);
    const mode_t mode = modeOf(flags, list);
    va_end(list);
    NEXT("openat64", OpenAtFunction);
    return openAtAs(next, folder, path, flags, mode);
}

static FILE* fopenAs(const char* symbol, const char* path, const char* how) {
    NEXT("fopen", FopenFunction);
    static FopenFunction next64 = NULL;
    if (next64 == NULL) next64 = (FopenFunction)dlsym(RTLD_NEXT, "fopen64");
    lookedUp(path, 1, 1);
    FILE* file = (strcmp(symbol, "fopen64") == 0 ? next64 : next)(path, how);
    if (file != NULL) opened(fileno(file), strchr(how, 'w') != NULL ? O_WRONLY : O_RDONLY);
    lookedUp(path, 1, 0);
    return file;
}

FILE* fopen(const char* path, const char* how) { return fopenAs("fopen", path, how); }
FILE* fopen64(const char* path, const char* how) { return fopenAs("fopen64", path, how); }

int stat(const char* path, struct stat* info) {
    NEXT("stat", StatFunction);
    const int result = next(path, info);
    lookedUp(path, 0, 0);
    countedLookUp(path, 0);
    return result;
}

int lstat(const char* path, struct stat* info) {
    NEXT("lstat", StatFunction);
    const int result = next(path, info);
    lookedUp(path, 0, 0);
    countedLookUp(path, 0);
    return result;
}

typedef int (*NanosleepFunction)(const struct timespec*, struct timespec*);
typedef int (*ClockNanosleepFunction)(clockid_t, int, const struct timespec*, struct timespec*);
typedef int (*UsleepFunction)(useconds_t);

int nanosleep(const struct timespec* pause, struct timespec* left) {
    NEXT("nanosleep", NanosleepFunction);
    slept();
    return next(pause, left);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* pause, struct timespec* left) {
    NEXT("clock_nanosleep", ClockNanosleepFunction);
    slept();
    return next(clock, flags, pause, left);
}

int usleep(useconds_t pause) {
    NEXT("usleep", UsleepFunction);
    slept();
    return next(pause);
}
