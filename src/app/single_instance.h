#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <optional>

#include <qcoro/qcorotask.h>
#include "base/debug_log.h"
#include "base/task.h"

class QSocketNotifier;
class SingleInstanceConnection;

// One main window per user and data folder. The first start listens on a local socket in a
// folder only this user can enter; a later start with the same user and data folder hands
// its arguments (a link, "--connect ..." or nothing) to it and ends. Starts with other data
// folders (tests, parallel runs) never meet. The socket is a plain Unix stream socket: every
// start uses it, and the toolkit's network library (with what it brings along) is then left
// for what needs it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The arguments of a start hold at most this many bytes (UTF-8) in all: a link of up to 64
    // KiB is handed over, whatever characters it holds.
    static constexpr qint64 kMaxArgumentBytes = 64 * 1024;
    // A hand-off is one JSON line of at most this size; a longer one is refused by both sides.
    // It carries any arguments within the bound above: a character takes at most six bytes
    // there (a control character is written as \u001f), and the line's frame and the quotes
    // around each argument fit into the rest.
    static constexpr qint64 kMaxMessage = 6 * kMaxArgumentBytes + 16 * 1024;
    // How long a start waits for a running instance before it tells the user (a running
    // instance may be busy for a while; a second one must never start beside it).
    static constexpr std::chrono::milliseconds kHandOffTimeout{20000};
    // A later start sends its line at once: a connection that has not sent a whole line this
    // long after it was taken is closed. At most this many are open; a new one takes the place
    // of the oldest of the process that holds the most, so that connections that send nothing
    // never lock a later start out, and one process's many never push another's start out.
    static constexpr std::chrono::milliseconds kLineTimeout{2000};
    static constexpr int kMaxConnections = 16;

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // The folder of the socket: the user's runtime folder, else a folder of this user's in the
    // temporary folder, created when missing. Only a folder owned by this user, that no one
    // else may enter (mode 0700), counts; empty when there is none.
    static QString socketFolder();
    // The socket's path for this user and the data folder the core will use
    // (TESSAVON_DATA_DIR, else the user's data folder); empty without a private folder.
    static QString serverPath();

    // The bytes (UTF-8) of the arguments, in all.
    static qint64 argumentBytes(const QStringList &args);
    // Whether the arguments may be handed over: within kMaxArgumentBytes, and their message
    // within kMaxMessage (which only tens of thousands of empty arguments exceed).
    static bool fitsMessage(const QStringList &args);

    enum class HandOff {
        taken,    // a running instance took the arguments
        nobody,   // nothing listens there (no socket, or one left behind)
        noAnswer, // something listens there but did not take them in time
        refused,  // it is not this user's, or it refused the message
        failed,   // it is a start that failed and is showing why; it takes no arguments
    };
    // Hands args to a running instance. The listening side must belong to this user (its
    // user id is checked before anything is sent). Arguments given up on (no answer in time)
    // are never taken later: the running instance acts on them only once its answer reached
    // this side.
    static Task<HandOff> handOff(QStringList args, QString path = serverPath(), std::chrono::milliseconds timeout = kHandOffTimeout);
    // Whose socket a hand-off accepts (this user's; tests pretend to be another one).
    static void setExpectedPeerUidForTest(std::optional<uint> uid);

    // Starts listening; false when it cannot (heldByAnother() tells whether a live instance
    // holds the socket).
    bool listen(const QString &path = serverPath());
    bool isListening() const;
    bool heldByAnother() const { return _heldByAnother; }
    // This start failed (and shows why): it goes on listening, but only to tell each later start
    // so, which then knows why nothing took its arguments. Nothing is taken any more.
    void refuseLaterStarts() { _failed = true; }
    int openConnections() const;
    // What its connections (open ones, and ended ones not yet deleted) hold of what they read.
    qsizetype bufferedBytes() const;
    void setLineTimeout(std::chrono::milliseconds timeout) { _lineTimeout = timeout; }
    // The longest line this side reads (kMaxMessage; tests make it shorter).
    void setMaxMessage(qint64 bytes) { _maxMessage = bytes; }
    // What a process of this user can make this side log as often as it likes (a connection
    // refused, closed or dropped, a hand-off taken) is written at most `burst` times of each
    // kind in `interval`, then counted (kLogBurst in kLogInterval by default).
    static constexpr int kLogBurst = 10;
    static constexpr std::chrono::minutes kLogInterval{1};
    void setLogLimit(int burst, std::chrono::milliseconds interval);

signals:
    // The arguments of a later start, received by the running instance.
    void argumentsReceived(const QStringList &args);
    // A later start was told that this start failed.
    void laterStartRefused();

private:
    friend class SingleInstanceConnection;
    void onNewConnection();
    void take(SingleInstanceConnection *connection);
    // Forgets the connections that ended.
    void dropEnded();
    // The index of the connection that goes when too many are open (of the ones held, all open).
    qsizetype surplusConnection() const;
    void close();
    // Writes a line of the kind above (`kind` is the line without its changing parts).
    void logOutsideCaused(const QString &kind, const QString &line);
    void logOutsideCaused(const QString &line) { logOutsideCaused(line, line); }
    void scheduleLogCount();

    int _fd = -1;
    QString _path;
    quint64 _inode = 0;
    quint64 _device = 0;
    QSocketNotifier *_notifier = nullptr;
    bool _heldByAnother = false;
    bool _failed = false;
    // Oldest first.
    QList<QPointer<SingleInstanceConnection>> _connections;
    std::chrono::milliseconds _lineTimeout = kLineTimeout;
    qint64 _maxMessage = kMaxMessage;
    RateLimitedLog _log{kLogBurst, kLogInterval};
    QTimer _logCount;
};
