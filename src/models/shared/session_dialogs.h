#pragma once

#include <QString>
#include <optional>

// The texts of a session's dialog as the core sends them: its type (which names the icon and the
// buttons: "error", "input-password", "custom-nook-nocancel-hasclose-info", ...), its title and
// its text, each still to be translated.
struct SessionMessage {
    QString type{};
    QString title{};
    QString text{};
};

// A message box of a session.
struct SessionMessageBox {
    SessionMessage message{};
    QString link{};
    // Offers a retry, and reconnects by itself after `reconnectTimeout` seconds.
    bool hasRetry = false;
    int reconnectTimeout = 1;
    // Unset: the type decides whether there is a cancel button.
    std::optional<bool> hasCancel{};
    // Closing it leaves the session open (a plugin's message).
    bool keepSession = false;
};

// What shows the dialogs of one session, on the session's dialog manager. The session's event
// decoder (SessionState) calls it; the dialogs live above the models, which hand one to each
// session object through the window's services (SessionServices::dialogs).
class SessionDialogs {
public:
    virtual ~SessionDialogs() = default;

    // The password was wrong: asks for it again.
    virtual void wrongPassword(const SessionMessage &message) = 0;
    virtual void enterTwoFactorCode() = 0;
    virtual void enterPassword() = 0;
    // The peer asks for an account of its system ("session-login", "session-re-login").
    virtual void logIntoPeerSession() = 0;
    // The same, and the connection's password too.
    virtual void logIntoPeerSessionWithPassword() = 0;
    virtual void waitForRemoteAccept(const SessionMessage &message) = 0;
    // The peer's screen shows an elevation prompt or an elevated window in front.
    virtual void blockedByElevation(const SessionMessage &message) = 0;
    virtual void waitForElevation(const QString &type) = 0;
    virtual void elevationError(const SessionMessage &message) = 0;
    // A connection error that a relay may get round; `showHint` adds the tip about the relay.
    virtual void relayHint(const SessionMessage &message, bool showHint) = 0;
    // Connected: waits for the first picture.
    virtual void waitingForImage(const SessionMessage &message) = 0;
    // The peer has several sessions of its system: which one to connect to.
    virtual void chooseWindowsSession(const SessionMessage &message, const QString &sessions) = 0;
    virtual void messageBox(const SessionMessageBox &box) = 0;
};
