// Session events from the peer, decoded as the session decodes them (JSON text, then the
// event's handler). Each input runs in a fresh session of one window against the stand-in;
// steps that wait on the core run until it has answered or a short bound passes.
#include "fuzz_support.h"
#include "models/shared/session_event_decoder.h"
#include "models/shared/session_state.h"
#include "models/session/session.h"
#include "foundation/core_bridge.h"
#include "foundation/window_context.h"
#include "base/task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <qcoro/qcorotask.h>

namespace {
Task<void> initWindow(WindowContext *c, bool *done)
{
    co_await c->coreBridge().init(QStringLiteral("remote"));
    *done = true;
}

Task<void> handle(Session *f, QJsonObject event, bool *finished)
{
    co_await f->eventDecoder()->handleEvent(std::move(event), f->sessionId, QStringLiteral("123456789"));
    *finished = true;
}

WindowContext &window()
{
    static WindowContext *w = [] {
        auto *ctx = new WindowContext(nullptr, DesktopType::remote, 1);
        bool ready = false;
        auto init = initWindow(ctx, &ready);
        QElapsedTimer t;
        t.start();
        while (!ready && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        static std::unique_ptr<Task<void>> keep;
        keep = std::make_unique<Task<void>>(std::move(init));
        return ctx;
    }();
    return *w;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QJsonDocument doc = QJsonDocument::fromJson(fuzzBytes(data, size));
    if (!doc.isObject())
        return 0;
    WindowContext &w = window();
    auto session = std::make_unique<Session>(w);
    bool done = false;
    auto run = handle(session.get(), doc.object(), &done);
    QElapsedTimer t;
    t.start();
    while (!done && t.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // A step still waiting (on a dialog nobody answers) keeps its frame; the session goes.
    if (!done)
        (void)new Task<void>(std::move(run));
    session.reset();
    QCoreApplication::processEvents();
    return 0;
}
