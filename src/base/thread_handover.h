#pragma once

// Marks where data passes from one thread to another through a queue of Qt's (a thread pool's
// tasks, a future's result). Qt's own mutexes wait on futexes, which the thread sanitizer does
// not see: without these marks it takes such a hand-over for a race. The giving side calls
// handOver with a token both sides know (the address of what they share), the taking side
// takeOver with the same token. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
#define TESSAVON_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSAVON_THREAD_SANITIZER 1
#endif
#endif

#ifdef TESSAVON_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
inline void handOver(const void *token)
{
    __tsan_release(const_cast<void *>(token));
}
inline void takeOver(const void *token)
{
    __tsan_acquire(const_cast<void *>(token));
}
#else
inline void handOver(const void *) {}
inline void takeOver(const void *) {}
#endif

#include <QRunnable>
#include <QThreadPool>
#include <functional>
#include <utility>

// Runs `work` on `pool`, marked as handed over: everything the caller did before is seen by
// the work (the task is made before the mark and touched by nobody else until it runs).
inline void startHandedOver(QThreadPool &pool, std::function<void()> work)
{
    struct Task : QRunnable {
        explicit Task(std::function<void()> w) : work(std::move(w)) {}
        void run() override
        {
            takeOver(this);
            work();
        }
        std::function<void()> work;
    };
    auto *task = new Task(std::move(work));
    handOver(task);
    pool.start(task);
}
