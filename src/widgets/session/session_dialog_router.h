#pragma once

#include "models/shared/session_dialogs.h"

#include <QObject>
#include <QPointer>

class Session;

// Shows the dialogs of one session on the session's dialog manager: message boxes with their
// automatic reconnect, the credential and state dialogs, the relay hint and the box that waits
// for the first image; and what the session's event decoder asks besides (closing dialogs, the
// loading box, a toast, closing the connection). The session object owns it.
class SessionDialogRouter : public QObject, public SessionDialogs {
    Q_OBJECT
public:
    explicit SessionDialogRouter(Session *session);

    void wrongPassword(const SessionMessage &message) override;
    void enterTwoFactorCode() override;
    void enterPassword() override;
    void logIntoPeerSession() override;
    void logIntoPeerSessionWithPassword() override;
    void waitForRemoteAccept(const SessionMessage &message) override;
    void blockedByElevation(const SessionMessage &message) override;
    void waitForElevation(const QString &type) override;
    void elevationError(const SessionMessage &message) override;
    void relayHint(const SessionMessage &message, bool showHint) override;
    void waitingForImage(const SessionMessage &message) override;
    void chooseWindowsSession(const SessionMessage &message, const QString &sessions) override;
    void messageBox(const SessionMessageBox &box) override;

private:
    QPointer<Session> _session;
};
