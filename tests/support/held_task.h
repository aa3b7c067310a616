#pragma once

// A task's frame held at a point the test chooses, and a count of the frames alive, for the
// tests of awaiting tasks: they show when a task goes on, fails, or ends with its frames freed.

#include <coroutine>
#include <stdexcept>
#include <utility>

// Holds a task until the test lets it go on (or fail).
struct Hold {
    std::coroutine_handle<> waiting;
    bool fail = false;
    void release() { std::exchange(waiting, nullptr).resume(); }
    struct Passage {
        Hold *hold;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) const { hold->waiting = handle; }
        void await_resume() const
        {
            if (hold->fail)
                throw std::runtime_error("the server went away");
        }
    };
    Passage passage() { return Passage{this}; }
};

// Counts the frames alive: one lives in each task of the test (a test sets `alive` to 0 first).
struct FrameProbe {
    static inline int alive = 0;
    FrameProbe() { ++alive; }
    ~FrameProbe() { --alive; }
    FrameProbe(const FrameProbe &) = delete;
    FrameProbe &operator=(const FrameProbe &) = delete;
};
