/*
 * Queues tasks by worker name and runs each name's tasks in order on a thread of its own, created
 * when the name is first used. A call finds or creates the worker under the registry's lock, then
 * adds the task under the worker's own lock. When the application object is destroyed, a post
 * routine refuses further tasks and stops the workers one after another.
 */
#include "serial_worker.h"

#include "dispatch.h"

#include <QCoreApplication>
#include <QHash>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tvcore {
namespace {

class SerialWorker {
public:
    explicit SerialWorker(bool finishQueue) : _finishQueue(finishQueue), _thread([this] { run(); }) {}
    ~SerialWorker() { stop(); }

    bool add(const QString &op, std::function<void()> task)
    {
        std::lock_guard lock(_m);
        if (_stopping)
            return false;
        _queue.push_back({op, std::move(task)});
        _cv.notify_one();
        return true;
    }

    // Drops the queue (or runs it to its end), lets the running task finish and joins the thread.
    void stop()
    {
        {
            std::lock_guard lock(_m);
            _stopping = true;
            if (!_finishQueue)
                _queue.clear();
            _cv.notify_all();
        }
        if (_thread.joinable() && _thread.get_id() != std::this_thread::get_id())
            _thread.join();
    }

private:
    struct Task {
        QString op;
        std::function<void()> run;
    };

    // A held front task is checked again at least every 20 ms. Stopping ends that wait: with
    // _finishQueue, three tasks still queued all run before the thread returns; without it, stop
    // has already cleared them.
    void run()
    {
        for (;;) {
            Task task;
            {
                std::unique_lock lock(_m);
                _cv.wait(lock, [this] { return _stopping || !_queue.empty(); });
                if (_stopping && _queue.empty())
                    return;
                // A held operation keeps its place at the front: what comes after waits too.
                while (!_stopping && isHeld(_queue.front().op))
                    _cv.wait_for(lock, std::chrono::milliseconds(20));
                // stop may have emptied the queue during the hold wait, and front() on an empty
                // deque is undefined.
                if (_stopping && _queue.empty())
                    return;
                task = std::move(_queue.front());
                _queue.pop_front();
            }
            // Runs without the lock, so the task itself and other threads can queue more work
            // meanwhile.
            task.run();
        }
    }

    std::mutex _m;
    std::condition_variable _cv;
    std::deque<Task> _queue;
    bool _stopping = false;
    const bool _finishQueue;
    std::thread _thread; // last: starts once the rest is built
};

struct Workers {
    std::mutex m;
    bool stopped = false;
    QHash<QString, std::shared_ptr<SerialWorker>> byName;

    static Workers &instance()
    {
        static Workers *w = [] {
            auto *workers = new Workers; // never destroyed: calls may come after statics go
            qAddPostRoutine([] { Workers::instance().stopAll(); });
            return workers;
        }();
        return *w;
    }

    // The map is swapped out so that the joins happen without m: a running task that queues more
    // work gets false instead of blocking on m while stopAll waits for it.
    void stopAll()
    {
        QHash<QString, std::shared_ptr<SerialWorker>> all;
        {
            std::lock_guard lock(m);
            stopped = true;
            all.swap(byName);
        }
        for (const auto &w : all)
            w->stop();
    }
};

} // namespace

namespace {
bool queueOn(const char *worker, bool finishQueue, const QString &op, std::function<void()> task)
{
    auto &all = Workers::instance();
    std::shared_ptr<SerialWorker> w;
    {
        std::lock_guard lock(all.m);
        if (all.stopped)
            return false;
        auto &slot = all.byName[QString::fromUtf8(worker)];
        // finishQueue counts only at the first use of a name; later calls get the existing worker
        // with its first setting.
        if (!slot)
            slot = std::make_shared<SerialWorker>(finishQueue);
        w = slot;
    }
    return w->add(op, std::move(task));
}
} // namespace

bool runSerial(const char *worker, const QString &op, std::function<void()> task)
{
    return queueOn(worker, false, op, std::move(task));
}

bool runSerialToTheEnd(const char *worker, const QString &op, std::function<void()> task)
{
    return queueOn(worker, true, op, std::move(task));
}

} // namespace tvcore
