#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include "foundation/observable.h"
#include "base/task.h"

class Session;
class WindowContext;

// The per-tab state of the remote toolbar: pinned (no auto-hide; kept per machine) and
// shown (expanded). The tab page makes one for every remote page.
class ToolbarState : public QObject {
    Q_OBJECT
public:
    explicit ToolbarState(WindowContext &window, QObject *parent = nullptr);

    bool pin() const { return _pin.value(); }
    ObservableBool &pinObservable() { return _pin; }
    ObservableBool show{false};
    bool showInitialized() const { return _showInitialized; }

    // Applies the stored collapse state once (the remote page calls it on every image view).
    Task<void> initShow(QPointer<Session> session);
    // Flips the stored collapse state (not waited for) and the shown flag.
    void switchShow(Session *session);
    Task<void> switchPin();

private:
    Task<void> savePin();

    WindowContext &_window;
    ObservableBool _pin{false};
    bool _showInitialized = false;
    bool _initPending = false;
};
