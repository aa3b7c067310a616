/*
 * Sits between a session and its dialogs so that tests can check what was asked for. Each call on
 * the SessionDialogs interface becomes one RecordedDialog at the end of a single list, and is then
 * passed on with the same arguments when there is an inner object. The entry is stored before the
 * hand-over, so a dialog asked for while the inner object is still running lands later in the
 * list. Tests reach the list of a given session through the free function at the end.
 */
#pragma once

#include "models/session/session.h"
#include "models/shared/session_dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

// One dialog a session asked for, as the tests read it: its kind ("input-password", "msgbox",
// ...), its texts, and what the kind has besides.
struct RecordedDialog {
    // Says which of the fields below carry data; the ones that belong to other kinds keep their
    // defaults.
    QString kind{};
    SessionMessage message{};
    SessionMessageBox box{}; // "msgbox"
    bool showHint = false;   // "relay-hint"
    QString sessions{};      // "multiple-windows-session"
};

// Records every dialog a session asks for, then hands it on to what shows it (the program's
// dialogs in the tests' services; none: recorded only).
class RecordedDialogs : public SessionDialogs {
public:
    // Takes ownership of the inner dialogs. Null is a valid value, which is why each override
    // tests the pointer before forwarding.
    explicit RecordedDialogs(std::unique_ptr<SessionDialogs> shown = nullptr) : _shown(std::move(shown)) {}

    // This is the live list, not a copy: later dialogs and clear() change what the caller sees
    // through it.
    const QList<RecordedDialog> &all() const { return _all; }
    QStringList kinds() const
    {
        // Order and repeats are kept: enterPassword() followed by two wrongPassword() calls gives
        // "input-password", "re-input-password", "re-input-password".
        QStringList out;
        for (const RecordedDialog &d : _all)
            out << d.kind;
        return out;
    }
    // Needs at least one recorded dialog, as constLast() must not be called on an empty list.
    const RecordedDialog &last() const { return _all.constLast(); }
    qsizetype size() const { return _all.size(); }
    void clear() { _all.clear(); }

    void wrongPassword(const SessionMessage &m) override
    {
        record(QStringLiteral("re-input-password"), m);
        if (_shown)
            _shown->wrongPassword(m);
    }
    void enterTwoFactorCode() override
    {
        record(QStringLiteral("input-2fa"));
        if (_shown)
            _shown->enterTwoFactorCode();
    }
    void enterPassword() override
    {
        record(QStringLiteral("input-password"));
        if (_shown)
            _shown->enterPassword();
    }
    void logIntoPeerSession() override
    {
        record(QStringLiteral("session-login"));
        if (_shown)
            _shown->logIntoPeerSession();
    }
    void logIntoPeerSessionWithPassword() override
    {
        record(QStringLiteral("session-login-password"));
        if (_shown)
            _shown->logIntoPeerSessionWithPassword();
    }
    void waitForRemoteAccept(const SessionMessage &m) override
    {
        record(QStringLiteral("wait-remote-accept-nook"), m);
        if (_shown)
            _shown->waitForRemoteAccept(m);
    }
    void blockedByElevation(const SessionMessage &m) override
    {
        record(QStringLiteral("on-block"), m);
        if (_shown)
            _shown->blockedByElevation(m);
    }
    void waitForElevation(const QString &type) override
    {
        // The type is the only text here, so it goes into the first member of the message and the
        // other two stay empty.
        record(QStringLiteral("wait-uac"), SessionMessage{type, {}, {}});
        if (_shown)
            _shown->waitForElevation(type);
    }
    void elevationError(const SessionMessage &m) override
    {
        record(QStringLiteral("elevation-error"), m);
        if (_shown)
            _shown->elevationError(m);
    }
    void relayHint(const SessionMessage &m, bool showHint) override
    {
        RecordedDialog d{.kind = QStringLiteral("relay-hint"), .message = m};
        d.showHint = showHint;
        record(d);
        if (_shown)
            _shown->relayHint(m, showHint);
    }
    void waitingForImage(const SessionMessage &m) override
    {
        record(QStringLiteral("waiting-for-image"), m);
        if (_shown)
            _shown->waitingForImage(m);
    }
    void chooseWindowsSession(const SessionMessage &m, const QString &sessions) override
    {
        RecordedDialog d{.kind = QStringLiteral("multiple-windows-session"), .message = m};
        d.sessions = sessions;
        record(d);
        if (_shown)
            _shown->chooseWindowsSession(m, sessions);
    }
    void messageBox(const SessionMessageBox &box) override
    {
        // The message is stored twice, here and inside the box, so a test can read the texts from
        // the same field for every kind.
        RecordedDialog d{.kind = QStringLiteral("msgbox"), .message = box.message};
        d.box = box;
        record(d);
        if (_shown)
            _shown->messageBox(box);
    }

private:
    void record(RecordedDialog dialog) { _all << std::move(dialog); }
    void record(const QString &kind, const SessionMessage &message = {}) { record(RecordedDialog{.kind = kind, .message = message}); }

    std::unique_ptr<SessionDialogs> _shown;
    QList<RecordedDialog> _all;
};

// The record of a session made in a window of the tests' services (testServices()).
inline RecordedDialogs &recordedDialogs(const Session &session)
{
    // The cast gives null for a null pointer as well as for another dialogs class. qFatal() then
    // ends the process, so the dereference below is reached only with a real recorder.
    auto *recorded = dynamic_cast<RecordedDialogs *>(session.dialogs());
    if (!recorded)
        qFatal("the session's window was not made with the tests' services");
    return *recorded;
}
