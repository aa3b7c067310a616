// Global events (JSON text posted by the core to the main window's stream), handled by the
// window's registered handlers or dropped.
#include "foundation/window_context.h"
#include "fuzz_support.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "base/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>
#include <qcoro/qcorotask.h>

namespace {
bool ready = false;
Task<void> initWindow(WindowContext *c)
{
    co_await c->coreBridge().init(QStringLiteral("main"));
    ready = true;
}

void ensureWindow()
{
    static WindowContext *ctx = nullptr;
    if (ctx)
        return;
    ctx = new WindowContext(nullptr, DesktopType::main, 0);
    static auto init = initWindow(ctx);
    QElapsedTimer t;
    t.start();
    while (!ready && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureWindow();
    CoreTestApi &api = CoreTestApi::instance();
    api.postGlobalEvent(QStringLiteral("main"), fuzzText(data, size));
    // The event arrives through the event loop; a short bound lets its handler run.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 20)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    api.clearCalls();
    return 0;
}
