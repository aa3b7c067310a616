#pragma once

#include "foundation/window_context.h"
#include "support/test_entry.h"
#include "base/task.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// Gives the test process a data folder of its own for the stand-in core (and, when a
// scenario is named, that scenario) before anything loads the core.
void prepareTestEnvironment(const QString &scenarioPath = {});

// The services every window of the tests is made with (WindowContext, startWindowInstance): the
// program's own (makeProgramServices), with the dialogs of each session recorded as well
// (recordedDialogs in support/recorded_dialogs.h). The remote pages' floating toolbar is left
// out unless asked for: most tests drive a page's own controls; the journeys and the frame path
// take it, as the program does.
enum class TestToolbar { none, installed };
std::shared_ptr<const WindowServices> testServices(TestToolbar toolbar = TestToolbar::none);

// The stand-in core's test interface, resolved from the loaded library.
class CoreTestApi {
public:
    static CoreTestApi &instance();

    int postGlobalEvent(const QString &appType, const QString &json);
    int endGlobalStreams(const QString &appType = {});
    // The calls received since the last clear: [{"op": name, "args": {...}}].
    QJsonArray calls();
    // The calls of one operation, in order.
    QList<QJsonObject> callsOf(const QString &op);
    QStringList callNames();
    void clearCalls();
    void override(const QString &op, const QString &rawJson, int times = 1);
    void clearOverride(const QString &op);
    void hold(const QString &op, bool on);
    QString log();
    void reset();
    // The stand-in records calls only when asked; this interface asks when it is first used.
    // Off drops the record; at most `limit` of the newest calls are kept (0: the default).
    void recordCalls(bool on, int limit = 0);

private:
    CoreTestApi();
    void *resolve(const char *name);
    struct Fns;
    std::unique_ptr<Fns> _fns;
};

// A window of `type` with its bridge started against the stand-in as the main window's
// ("main"); most tests of one window begin with it.
std::unique_ptr<WindowContext> startedWindow(DesktopType type = DesktopType::main);

// Installs a message handler that keeps every log line for the test to read.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &text) const;
    int count(const QString &text) const;
    void clear();
};

// Runs a task to its end in a nested loop (tests only) and returns its result or rethrows its
// exception. QCoro::waitFor alone never returns when the task throws.
namespace testdetail {
template <class T>
Task<std::optional<T>> capture(Task<T> task, std::exception_ptr *error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return std::nullopt;
}
inline Task<bool> captureVoid(Task<void> task, std::exception_ptr *error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    co_return true;
}
} // namespace testdetail

template <class T>
T awaitTask(Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(testdetail::captureVoid(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto result = QCoro::waitFor(testdetail::capture(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// The text a tooltip shows for `tip`: a tooltip takes text that looks like markup as markup.
QString tooltipShows(const QString &tip);

// Pictures of what a test shows, for a person to look at. Off unless TESSAVON_TEST_SHOTS is set
// (to anything but "0"); then each is saved as shots/<name>.png in the build folder (beside
// bin/). Return the file written, or the empty text when off or the picture could not be saved.
bool shotsWanted();
QString saveShot(QWidget *widget, const QString &name);
QString saveShot(const QImage &image, const QString &name);
template <class W>
QString saveShot(const std::unique_ptr<W> &widget, const QString &name)
{
    return saveShot(widget.get(), name);
}

// A test main that prepares the environment first.
#define TESSAVON_TEST_MAIN(TestClass)                                                                                                                \
    TESSAVON_TEST_ENTRY(TestClass)                                                                                                                   \
    {                                                                                                                                                \
        prepareTestEnvironment();                                                                                                                    \
        QApplication app(argc, argv);                                                                                                                \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                                                     \
        TestClass tc;                                                                                                                                \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                                                   \
        return QTest::qExec(&tc, argc, argv);                                                                                                        \
    }
