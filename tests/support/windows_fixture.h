#pragma once

// A main window and stand-in session sub-windows in one test process, wired through the
// real multi-window facility: what the sub-windows are asked is recorded (the call's name and
// its argument: a session request as its text), and their answers to activeSession and the
// other calls can be set per window. A remote-desktop window answers RemoteWindowCalls, the
// other kinds SessionWindowCalls.

#include "support/test_support.h"

#include "widgets/window/host_window.h"
#include "foundation/native/multi_window_facility.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "foundation/multi_window_manager.h"
#include "foundation/session_request.h"
#include "foundation/window_calls.h"
#include "base/task.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <map>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

struct RecordedCall {
    int windowId;
    QString method;
    QJsonValue args;
};

class WindowsFixture;
template <class Calls>
class FixtureWindow;
class FixtureRemoteWindow;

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
        QCoro::waitFor(main->coreBridge().init(QStringLiteral("main")));
    }
    ~WindowsFixture()
    {
        facility.reset();
        _windows.clear();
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
    // Per window: the answer to activeSession and activeDisplaySession (false when unset).
    std::map<int, bool> activeSessionAnswer;
    // Per remote-desktop window: its answer to remoteList.
    std::map<int, QStringList> remoteLists;

private:
    void launch(const QStringList &args);
    std::vector<std::unique_ptr<QObject>> _windows;
};

// A stand-in session window that records what it is asked.
template <class Calls>
class FixtureWindow : public QObject, public Calls {
public:
    FixtureWindow(WindowsFixture &fixture, int id) : _fixture(fixture), _id(id) {}

    Task<void> rebuild() override
    {
        note(QStringLiteral("rebuild"));
        co_return;
    }
    Task<void> newSession(SessionRequest request) override
    {
        note(QStringLiteral("newSession"), sessionRequestText(request));
        co_return;
    }
    Task<bool> activeSession(QString peerId) override
    {
        note(QStringLiteral("activeSession"), peerId);
        co_return _fixture.activeSessionAnswer[_id];
    }

protected:
    void note(const QString &method, const QJsonValue &args = {}) { _fixture.calls.append(RecordedCall{_id, method, args}); }

    WindowsFixture &_fixture;
    int _id;
};

class FixtureRemoteWindow : public FixtureWindow<RemoteWindowCalls> {
public:
    using FixtureWindow::FixtureWindow;

    Task<bool> activeDisplaySession(QString peerId, int display) override
    {
        note(QStringLiteral("activeDisplaySession"), peerId + u':' + QString::number(display));
        co_return _fixture.activeSessionAnswer[_id];
    }
    Task<QStringList> remoteList() override
    {
        note(QStringLiteral("remoteList"));
        co_return _fixture.remoteLists[_id];
    }
    Task<std::optional<QString>> cachedSessionData(QString peerId, bool) override
    {
        note(QStringLiteral("cachedSessionData"), peerId);
        co_return std::nullopt;
    }
    Task<void> setFullscreen(bool on) override
    {
        note(QStringLiteral("setFullscreen"), on);
        co_return;
    }
};

inline void WindowsFixture::launch(const QStringList &args)
{
    launches << args;
    const int id = args.at(1).toInt();
    // A launch without a kind is a remote-desktop one, as a session request without one.
    const int type = QJsonDocument::fromJson(args.value(2).toUtf8()).object().value(QStringLiteral("type")).toInt(int(WindowType::RemoteDesktop));
    QObject *window = nullptr;
    if (type == int(WindowType::RemoteDesktop)) {
        auto *remote = new FixtureRemoteWindow(*this, id);
        facility->setCalls(id, remote, remote);
        window = remote;
    } else {
        auto *other = new FixtureWindow<SessionWindowCalls>(*this, id);
        facility->setCalls(id, other, other);
        window = other;
    }
    _windows.emplace_back(window);
}

inline QJsonObject jsonObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}
