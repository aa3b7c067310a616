#pragma once

// A main window and stand-in session sub-windows in one test process, wired through the
// real multi-window facility: what the sub-windows are asked is recorded, and their answers
// to "active_session" and the other calls can be set per window.

#include "support/test_support.h"

#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/window_context.h"
#include "foundation/platform_ffi.h"
#include "foundation/multi_window_manager.h"
#include "base/task.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

struct RecordedCall {
    int windowId;
    QString method;
    QJsonValue args;
};

class WindowsFixture {
public:
    WindowsFixture()
    {
        facility = std::make_unique<MultiWindowFacility>([this](const QStringList &args) { launch(args); }, hostWindowFactory());
        mainHost = new HostWindow;
        facility->registerMainWindow(&mainHost->shell());
        main = new WindowContext(testServices(), DesktopType::main, std::nullopt, mainHost);
        main->setFacility(facility.get());
        main->setHostWindow(&mainHost->shell());
        QCoro::waitFor(main->platformFFI().init(QStringLiteral("main")));
    }
    ~WindowsFixture()
    {
        facility.reset();
        delete mainHost;
    }

    TessavonMultiWindowManager &manager() { return main->multiWindowManager(); }

    // Lets the event loop run queued work (the later turns of calls and launches).
    static void settle(int ms = 30) { QTest::qWait(ms); }

    QList<RecordedCall> callsTo(int windowId) const
    {
        QList<RecordedCall> result;
        for (const auto &c : calls)
            if (c.windowId == windowId)
                result << c;
        return result;
    }
    QStringList methodsTo(int windowId) const
    {
        QStringList result;
        for (const auto &c : callsTo(windowId))
            result << c.method;
        return result;
    }

    std::unique_ptr<MultiWindowFacility> facility;
    HostWindow *mainHost = nullptr;
    WindowContext *main = nullptr;
    // Launch arguments of the sub-windows in the order they started.
    QList<QStringList> launches;
    QList<RecordedCall> calls;
    // Per window: the answer to "active_session" / "active_display_session" (false when
    // unset) and fixed replies to other methods.
    std::map<int, bool> activeSessionAnswer;
    std::map<int, std::map<QString, QJsonValue>> replies;

private:
    void launch(const QStringList &args)
    {
        launches << args;
        const int id = args.at(1).toInt();
        facility->setMethodHandler(id, [this, id](MultiWindowCall call) -> Task<QJsonValue> {
            RecordedCall record;
            record.windowId = id;
            record.method = call.method;
            record.args = call.arguments;
            calls.append(record);
            if (call.method == QLatin1String("active_session") || call.method == QLatin1String("active_display_session"))
                co_return activeSessionAnswer[id];
            const auto &perWindow = replies[id];
            const auto it = perWindow.find(call.method);
            co_return it == perWindow.end() ? QJsonValue() : it->second;
        });
    }
};

inline QJsonObject jsonObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}
