#pragma once

#include "foundation/window_context.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QTabWidget>

#include <qcoro/qcorotask.h>

// The root view of a session sub-window until the session pages exist: one plain tab per
// peer, opened from the launch argument and from the main window's session requests. It
// answers the calls the main window sends to a session window so that windows are created,
// reused and closed as they will be with the real pages.
class SessionWindowPlaceholder : public QTabWidget {
    Q_OBJECT
public:
    SessionWindowPlaceholder(WindowContext &window, const QJsonObject &launchArgs, QWidget *parent = nullptr);

    QStringList peerIds() const;
    void clearTabs();
    // The window's close handler: the tabs go, and the window may close.
    QCoro::Task<bool> onWindowCloseButton();

    QCoro::Task<QJsonValue> handleCall(QString method, QJsonValue args, int fromWindowId);

private:
    void openSession(const QJsonObject &request);
    int indexOfPeer(const QString &peerId) const;
    QString kindName() const;

    WindowContext &_window;
};
