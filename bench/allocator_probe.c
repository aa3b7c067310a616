// A library preloaded into the program (LD_PRELOAD) to see what the allocator's passes that hand
// freed pages back to the system cost, and who waits for them. Not part of the program or its
// build: compile it by hand and preload it into one walk.
//
//   gcc -O2 -shared -fPIC -o /tmp/allocator_probe.so bench/allocator_probe.c -ldl -lpthread
//   PROBE_DIR=/tmp/probe LD_PRELOAD=/tmp/allocator_probe.so build/bin/tessavon-desktop
//
// Into PROBE_DIR/probe.PID.log it writes
// - every pass (malloc_trim): its start (monotonic clock), wall and processor time;
// - every malloc or free of the window (main) thread that took over 2 ms while a pass ran, with
//   the thread's voluntary and involuntary switches inside it (a voluntary one: it slept on the
//   allocator's lock) and, for a free, whether the block was in the window thread's own heap
//   ("main": the program break's heap), in another thread's heap ("worker") or mapped alone;
// - the mallopt calls of the program.
// Set PROBE_NO_TRIM=1 to skip every pass (what memory stays without them), PROBE_MMAP=N to put
// N in place of the program's mapping threshold, PROBE_PERIODIC=S to write malloc_info and
// /proc/self/smaps into PROBE_DIR every S seconds (latest.PID.xml, smaps.PID.txt: the heaps'
// free and resident memory at rest), PROBE_FORCE_TRIM=S to start a pass every S seconds from a
// thread of its own. With perf recording the madvise calls (syscalls:sys_enter_madvise) beside
// it, bench/trim_phases.py tells which heap each pass spent its time in.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern void *__libc_malloc(size_t);
extern void __libc_free(void *);

static FILE *logFile;
static pthread_mutex_t logLock = PTHREAD_MUTEX_INITIALIZER;
static volatile int trimming;
static char *breakStart;
static long mainTid;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static double threadCpu(void)
{
    struct timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static int onWindowThread(void)
{
    return trimming && mainTid && syscall(SYS_gettid) == mainTid;
}

void free(void *p)
{
    if (!onWindowThread()) {
        __libc_free(p);
        return;
    }
    struct rusage before, after;
    getrusage(RUSAGE_THREAD, &before);
    const size_t header = p ? ((size_t *)p)[-1] : 0;
    const int mapped = (header & 2) != 0;
    const int ownHeap = p && !mapped && (char *)p >= breakStart && (char *)p < (char *)sbrk(0);
    const double t0 = now();
    __libc_free(p);
    const double took = now() - t0;
    if (took > 0.002 && logFile) {
        getrusage(RUSAGE_THREAD, &after);
        pthread_mutex_lock(&logLock);
        fprintf(logFile, "slow free %s %.2f ms at %.6f voluntary %ld involuntary %ld\n",
                mapped    ? "mapped"
                : ownHeap ? "main"
                          : "worker",
                took * 1e3, t0, after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw);
        fflush(logFile);
        pthread_mutex_unlock(&logLock);
    }
}

void *malloc(size_t n)
{
    if (!onWindowThread())
        return __libc_malloc(n);
    struct rusage before, after;
    getrusage(RUSAGE_THREAD, &before);
    const double c0 = threadCpu();
    const double t0 = now();
    void *block = __libc_malloc(n);
    const double took = now() - t0;
    if (took > 0.002 && logFile) {
        getrusage(RUSAGE_THREAD, &after);
        pthread_mutex_lock(&logLock);
        fprintf(logFile, "slow malloc %zu %.2f ms at %.6f cpu %.2f ms voluntary %ld involuntary %ld\n", n, took * 1e3, t0, (threadCpu() - c0) * 1e3,
                after.ru_nvcsw - before.ru_nvcsw, after.ru_nivcsw - before.ru_nivcsw);
        fflush(logFile);
        pthread_mutex_unlock(&logLock);
    }
    return block;
}

int malloc_trim(size_t pad)
{
    static int (*next_malloc_trim)(size_t);
    if (!next_malloc_trim)
        next_malloc_trim = (int (*)(size_t))dlsym(RTLD_NEXT, "malloc_trim");
    if (getenv("PROBE_NO_TRIM")) {
        if (logFile) {
            pthread_mutex_lock(&logLock);
            fprintf(logFile, "pass skipped at %.6f\n", now());
            fflush(logFile);
            pthread_mutex_unlock(&logLock);
        }
        return 0;
    }
    const double t0 = now(), c0 = threadCpu();
    trimming = 1;
    const int result = next_malloc_trim(pad);
    trimming = 0;
    const double t1 = now(), c1 = threadCpu();
    if (logFile) {
        pthread_mutex_lock(&logLock);
        fprintf(logFile, "pass tid %ld at %.6f wall %.1f ms cpu %.1f ms\n", (long)syscall(SYS_gettid), t0, (t1 - t0) * 1e3, (c1 - c0) * 1e3);
        fflush(logFile);
        pthread_mutex_unlock(&logLock);
    }
    return result;
}

int mallopt(int param, int value)
{
    static int (*next_mallopt)(int, int);
    if (!next_mallopt)
        next_mallopt = (int (*)(int, int))dlsym(RTLD_NEXT, "mallopt");
    if (param == M_MMAP_THRESHOLD && getenv("PROBE_MMAP"))
        value = atoi(getenv("PROBE_MMAP"));
    if (logFile) {
        fprintf(logFile, "mallopt %d %d\n", param, value);
        fflush(logFile);
    }
    return next_mallopt(param, value);
}

static void copyFile(const char *from, const char *to)
{
    FILE *in = fopen(from, "r");
    FILE *out = fopen(to, "w");
    if (in && out) {
        char buffer[8192];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, in)) > 0)
            fwrite(buffer, 1, n, out);
    }
    if (in)
        fclose(in);
    if (out)
        fclose(out);
}

static void *watch(void *arg)
{
    const char *dir = arg;
    const char *periodic = getenv("PROBE_PERIODIC");
    const char *force = getenv("PROBE_FORCE_TRIM");
    const int periodTicks = periodic ? atoi(periodic) * 10 : 0;
    const int forceTicks = force ? atoi(force) * 10 : 0;
    char temp[512], path[512];
    for (int tick = 1;; ++tick) {
        if (periodTicks > 0 && tick % periodTicks == 0) {
            snprintf(temp, sizeof temp, "%s/latest.%d.tmp", dir, getpid());
            snprintf(path, sizeof path, "%s/latest.%d.xml", dir, getpid());
            FILE *f = fopen(temp, "w");
            if (f) {
                malloc_info(0, f);
                fclose(f);
                rename(temp, path);
            }
            snprintf(path, sizeof path, "%s/smaps.%d.txt", dir, getpid());
            copyFile("/proc/self/smaps", temp);
            rename(temp, path);
        }
        if (forceTicks > 0 && tick % forceTicks == 0)
            malloc_trim(0);
        usleep(100000);
    }
    return NULL;
}

__attribute__((constructor)) static void start(void)
{
    breakStart = sbrk(0);
    mainTid = getpid();
    const char *dir = getenv("PROBE_DIR");
    if (!dir)
        return;
    char path[512];
    snprintf(path, sizeof path, "%s/probe.%d.log", dir, getpid());
    logFile = fopen(path, "w");
    if (getenv("PROBE_PERIODIC") || getenv("PROBE_FORCE_TRIM")) {
        pthread_t thread;
        if (pthread_create(&thread, NULL, watch, (void *)dir) == 0)
            pthread_detach(thread);
    }
}
