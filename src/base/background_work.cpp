#include "base/background_work.h"

#include "base/memory_release.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QPointer>
#include <QTimerEvent>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <ctime>

namespace {
std::atomic<bool> passScheduled{false};
std::atomic<int> passesStarted{0};
std::atomic<int> passChecks{0};
std::atomic<int> passHolds{0};

// The calling thread's processor time.
qint64 threadRunTimeNs()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
#endif
    return 0;
}

qint64 windowRunTimeNs()
{
    const FreedMemoryPassRhythm &rhythm = freedMemoryPassRhythm();
    return rhythm.windowRunTime ? rhythm.windowRunTime() : threadRunTimeNs();
}

// On the application's thread: while a pass is asked for, looks at the window thread's work
// every checkMs and starts the pass at the first quiet moment.
class PassGate : public QObject {
public:
    using QObject::QObject;

    void arm()
    {
        if (_timer.isActive())
            return;
        _quietLooks = 0;
        _looks = 0;
        _lastRunNs = windowRunTimeNs();
        _timer.start(freedMemoryPassRhythm().checkMs, this);
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != _timer.timerId())
            return QObject::timerEvent(event);
        const FreedMemoryPassRhythm &rhythm = freedMemoryPassRhythm();
        ++passChecks;
        const qint64 runNs = windowRunTimeNs();
        const bool quiet = runNs - _lastRunNs <= rhythm.quietRunNs && backgroundPool().activeThreadCount() == 0;
        _lastRunNs = runNs;
        // A hold starts the wait over: what it held off (a pull's results) comes right after it.
        if (passHolds.load() > 0) {
            _quietLooks = 0;
            _looks = 0;
            return;
        }
        ++_looks;
        _quietLooks = quiet ? _quietLooks + 1 : 0;
        if (_quietLooks < rhythm.quietChecks && _looks < rhythm.longestWaitChecks)
            return;
        _timer.stop();
        // Started once this wake-up's own work is done: the look shares its wake-up with the
        // window's other timers (a blinking cursor's repaint), which would otherwise allocate
        // while the pass has just locked the heaps.
        QMetaObject::invokeMethod(
            this,
            [] {
                backgroundPool().start([] {
                    // Calls from now on ask for another pass.
                    passScheduled = false;
                    ++passesStarted;
                    returnFreedPages();
                });
            },
            Qt::QueuedConnection);
    }

private:
    QBasicTimer _timer;
    int _quietLooks = 0;
    int _looks = 0;
    qint64 _lastRunNs = 0;
};

PassGate &passGate(QCoreApplication *app)
{
    static QPointer<PassGate> gate;
    if (!gate)
        gate = new PassGate(app);
    return *gate;
}
} // namespace

QThreadPool &backgroundPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

void runSideBySide(std::vector<std::function<void()>> &jobs)
{
    // A mutex and a condition of the standard library, not Qt's: the thread sanitizer sees what
    // they hand from the jobs to the caller. What the caller hands to a job goes through the
    // pool's queue, which it does not see: the task is marked as handed over before it is queued.
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    struct SideJob : QRunnable {
        std::function<void()> *job = nullptr;
        std::mutex *mutex = nullptr;
        std::condition_variable *ended = nullptr;
        int *running = nullptr;
        void run() override
        {
            takeOver(this);
            (*job)();
            const std::lock_guard lock(*mutex);
            --*running;
            ended->notify_one();
        }
    };
    std::vector<size_t> here;
    for (size_t k = 1; k < jobs.size(); ++k) {
        {
            const std::lock_guard lock(mutex);
            ++running;
        }
        auto *task = new SideJob;
        task->job = &jobs[k];
        task->mutex = &mutex;
        task->ended = &ended;
        task->running = &running;
        handOver(task);
        if (!backgroundPool().tryStart(task)) {
            delete task;
            const std::lock_guard lock(mutex);
            --running;
            here.push_back(k);
        }
    }
    if (!jobs.empty())
        jobs.front()();
    for (const size_t k : here)
        jobs[k]();
    std::unique_lock lock(mutex);
    ended.wait(lock, [&running] { return running == 0; });
}

qint64 &guiSliceBudgetNs()
{
    static qint64 budget = 6'000'000;
    return budget;
}

void returnFreedMemorySoon()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || passScheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(
        app, [app] { passGate(app).arm(); }, Qt::QueuedConnection);
}

FreedMemoryPassHold::FreedMemoryPassHold()
{
    ++passHolds;
}

FreedMemoryPassHold::~FreedMemoryPassHold()
{
    --passHolds;
}

int freedMemoryPasses()
{
    return passesStarted.load();
}

bool freedMemoryPassPending()
{
    return passScheduled.load();
}

int freedMemoryPassChecks()
{
    return passChecks.load();
}

int freedMemoryPassHolds()
{
    return passHolds.load();
}

FreedMemoryPassRhythm &freedMemoryPassRhythm()
{
    static FreedMemoryPassRhythm rhythm;
    return rhythm;
}
