// The single-instance socket as seen from both ends: which folder it may live in, whose
// socket a later start hands its arguments to, and how many connections the running
// program keeps open and for how long.
#include "support/test_support.h"
#include "support/printable.h"

#include "app/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

// Connections of this process that a running instance keeps busy: each sends `message` (nothing,
// or half a line) and is opened again as soon as the other side closes it.
class SingleInstanceFlood {
public:
    SingleInstanceFlood(QString path, QByteArray message) : _path(std::move(path)), _message(std::move(message)) {}
    ~SingleInstanceFlood()
    {
        for (const auto &slot : _slots) {
            delete slot->notifier;
            if (slot->fd >= 0)
                ::close(slot->fd);
        }
    }
    SingleInstanceFlood(const SingleInstanceFlood &) = delete;
    SingleInstanceFlood &operator=(const SingleInstanceFlood &) = delete;

    // Opens `count` more; false when one could not be queued.
    bool open(int count)
    {
        for (int i = 0; i < count; ++i) {
            _slots.push_back(std::make_unique<Slot>());
            if (!reopen(*_slots.back()))
                return false;
        }
        return true;
    }
    // How many of them the other side has closed.
    int closedByTheOtherSide() const { return _closed; }

private:
    struct Slot {
        int fd = -1;
        QSocketNotifier *notifier = nullptr;
    };

    bool reopen(Slot &slot)
    {
        // Called from its notifier's signal: the notifier goes once that has returned.
        if (QSocketNotifier *notifier = std::exchange(slot.notifier, nullptr)) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        if (slot.fd >= 0)
            ::close(std::exchange(slot.fd, -1));
        slot.fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (slot.fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(_path).constData(), sizeof address.sun_path - 1);
        if (::connect(slot.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            // The queue of waiting connections is full: tried again once the loop turns.
            if (errno != EAGAIN)
                return false;
            QTimer::singleShot(0, &_context, [this, &slot] { reopen(slot); });
            return true;
        }
        if (!_message.isEmpty() && ::send(slot.fd, _message.constData(), size_t(_message.size()), MSG_NOSIGNAL) != ssize_t(_message.size()))
            return false;
        slot.notifier = new QSocketNotifier(qintptr(slot.fd), QSocketNotifier::Read, &_context);
        QObject::connect(slot.notifier, &QSocketNotifier::activated, &_context, [this, &slot] {
            char byte;
            const ssize_t got = ::recv(slot.fd, &byte, 1, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                return;
            ++_closed;
            reopen(slot);
        });
        return true;
    }

    const QString _path;
    const QByteArray _message;
    // What the reopening is queued on: it ends with the flood.
    QObject _context;
    std::vector<std::unique_ptr<Slot>> _slots;
    int _closed = 0;
};

class SingleInstanceTest : public QObject {
    Q_OBJECT

    QByteArray _savedRuntime;
    QByteArray _savedTmp;

    // The longest line of the listeners that are sent lines longer than allowed: a longer one
    // would fill the socket's buffer before the listener reads, and the test's blocking send
    // would wait for good.
    static constexpr qint64 kShortMaxMessage = 64 * 1024;

    // Whether `fd` has something to read (or has ended).
    static bool ready(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

    static QString privateDir(QTemporaryDir &dir)
    {
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return dir.path();
    }

    // An instance on a socket of its own in a private folder, closing connections whose line is
    // not whole within `lineTimeout` (none given: the program's own time), and what it took. The
    // test sets up anything else before it listens.
    struct ListeningInstance {
        QTemporaryDir dir;
        const QString path = privateDir(dir) + QStringLiteral("/s.sock");
        SingleInstance running;
        QSignalSpy received{&running, &SingleInstance::argumentsReceived};

        explicit ListeningInstance(std::optional<std::chrono::milliseconds> lineTimeout = std::nullopt)
        {
            if (lineTimeout)
                running.setLineTimeout(*lineTimeout);
        }
        bool listen() { return running.listen(path); }
    };

private slots:
    void init()
    {
        _savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        _savedTmp = qgetenv("TMPDIR");
    }
    void cleanup()
    {
        qputenv("XDG_RUNTIME_DIR", _savedRuntime);
        qputenv("TMPDIR", _savedTmp);
        SingleInstance::setExpectedPeerUidForTest(std::nullopt);
    }

    // Fault: without a runtime folder the socket went to the shared temporary folder under a
    // predictable name, where another user could listen first and receive a link's password.
    void theSocketLivesOnlyInAFolderPrivateToThisUser_data()
    {
        QTest::addColumn<QString>("runtimeMode"); // "", "0700", "0755"
        QTest::addColumn<QString>("ownMode");     // the folder in the temporary folder: "", "0700", "0777", "file", "other owner"
        QTest::addColumn<QString>("expected");    // "runtime", "own", ""
        QTest::newRow("private runtime folder") << "0700"
                                                << ""
                                                << "runtime";
        QTest::newRow("runtime folder open to others") << "0755"
                                                       << ""
                                                       << "own";
        QTest::newRow("no runtime folder: own folder created") << ""
                                                               << ""
                                                               << "own";
        QTest::newRow("no runtime folder: own folder exists") << ""
                                                              << "0700"
                                                              << "own";
        QTest::newRow("planted folder open to others") << ""
                                                       << "0777"
                                                       << "";
        QTest::newRow("planted file") << ""
                                      << "file"
                                      << "";
        QTest::newRow("planted folder of another user") << ""
                                                        << "other owner"
                                                        << "";
    }
    void theSocketLivesOnlyInAFolderPrivateToThisUser()
    {
        QFETCH(QString, runtimeMode);
        QFETCH(QString, ownMode);
        QFETCH(QString, expected);
        QTemporaryDir runtime;
        QTemporaryDir tmp;
        const QString own = tmp.filePath(QStringLiteral("tessavon-") + QString::number(::geteuid()));
        if (runtimeMode.isEmpty())
            qputenv("XDG_RUNTIME_DIR", QByteArray());
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        ::chmod(QFile::encodeName(runtime.path()).constData(), runtimeMode == QLatin1String("0755") ? 0755 : 0700);
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        if (ownMode == QLatin1String("file")) {
            QFile f(own);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (!ownMode.isEmpty()) {
            QVERIFY(QDir().mkdir(own));
            ::chmod(QFile::encodeName(own).constData(), ownMode == QLatin1String("0777") ? 0777 : 0700);
            if (ownMode == QLatin1String("other owner")) {
                if (::geteuid() != 0)
                    QSKIP("only root can give a folder to another user");
                QCOMPARE(::chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
            }
        }
        const QString folder = SingleInstance::socketFolder();
        const QString path = SingleInstance::serverPath();
        if (expected == QLatin1String("runtime")) {
            QCOMPARE(folder, runtime.path());
        } else if (expected == QLatin1String("own")) {
            QCOMPARE(folder, own);
            QFileInfo info(own);
            QVERIFY(info.isDir());
            QCOMPARE(int(info.permissions() &
                         (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther)),
                     0);
        } else {
            QVERIFY(folder.isEmpty());
            QVERIFY(path.isEmpty());
            return;
        }
        QVERIFY(path.startsWith(folder + u'/'));
    }

    // Fault: a later start sent its arguments (a link's password with them) to whoever
    // listened on the socket's path.
    void aHandOffGoesOnlyToAProcessOfThisUser()
    {
        ListeningInstance instance;
        QVERIFY(instance.listen());
        const QStringList args{QStringLiteral("tessavon://connect/1?password=secret")};

        SingleInstance::setExpectedPeerUidForTest(::geteuid() + 1);
        QCOMPARE(QCoro::waitFor(SingleInstance::handOff(args, instance.path, std::chrono::seconds(30))), SingleInstance::HandOff::refused);
        SingleInstance::setExpectedPeerUidForTest(std::nullopt);
        QCOMPARE(QCoro::waitFor(SingleInstance::handOff(args, instance.path, std::chrono::seconds(30))), SingleInstance::HandOff::taken);
        QCOMPARE(instance.received.count(), 1);
        QCOMPARE(instance.received.first().first().toStringList(), args);
    }

    void nothingListeningIsNobody()
    {
        QTemporaryDir dir;
        const QString path = privateDir(dir) + QStringLiteral("/s.sock");
        QCOMPARE(QCoro::waitFor(SingleInstance::handOff({}, path, std::chrono::seconds(30))), SingleInstance::HandOff::nobody);
        // One left behind by an instance that ended: taken over.
        {
            // Bound and closed without removing its file, as a program that was killed.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path) - 1);
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
            QCOMPARE(::listen(fd, 1), 0);
            ::close(fd);
        }
        QVERIFY(QFileInfo::exists(path));
        SingleInstance next;
        QVERIFY(next.listen(path));
    }

    // Fault: held connections were never closed and had no limit (3,000 held ones meant
    // 3,000 open files in the program).
    void surplusConnectionsAreClosedAndIdleOnesTimeOut()
    {
        ListeningInstance instance(std::chrono::hours(1));
        QVERIFY(instance.listen());
        std::vector<std::unique_ptr<QLocalSocket>> held;
        for (int i = 0; i < SingleInstance::kMaxConnections + 24; ++i) {
            held.push_back(std::make_unique<QLocalSocket>());
            held.back()->connectToServer(instance.path);
        }
        QTRY_COMPARE_WITH_TIMEOUT(instance.running.openConnections(), SingleInstance::kMaxConnections, 20000);
        auto closed = [&held] {
            return std::count_if(held.begin(), held.end(), [](const auto &s) { return s->state() == QLocalSocket::UnconnectedState; });
        };
        QTRY_COMPARE_WITH_TIMEOUT(closed(), 24, 20000);
        QCOMPARE(instance.running.openConnections(), SingleInstance::kMaxConnections);

        // A connection that sends nothing is closed after the idle time.
        ListeningInstance quick(std::chrono::milliseconds(200));
        QVERIFY(quick.listen());
        QLocalSocket idle;
        idle.connectToServer(quick.path);
        QTRY_COMPARE_WITH_TIMEOUT(quick.running.openConnections(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QLocalSocket::UnconnectedState, 20000);
        QTRY_COMPARE(quick.running.openConnections(), 0);
    }

    // Fault: a process of the same user churning connections wrote 519,601 "too many open
    // connections" lines (39 MB) in 25 s. Each line another process can cause at will comes at
    // most a few times an interval, then as a count; a real hand-off is still taken and logged.
    void linesCausedOnTheSocketAreBoundedInRate_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("closeAtOnce");
        QTest::addColumn<QString>("kind");
        QTest::newRow("connections that send nothing") << QByteArray() << false << "single instance: too many open connections; the oldest was closed";
        QTest::newRow("not a list of arguments") << QByteArray("{}\n") << false
                                                 << "single instance: a message that is not a list of arguments was dropped";
        QTest::newRow("an argument that is not a text")
            << QByteArray("{\"args\":[1]}\n") << false << "single instance: a message with an argument that is not a text was dropped";
        QTest::newRow("too long") << QByteArray(kShortMaxMessage + 10, 'x') << false << "single instance: a message longer than allowed was dropped";
        QTest::newRow("given up at once") << QByteArray("{\"args\":[]}\n") << true
                                          << "single instance: a later start gave up before its arguments were taken; they were dropped";
    }
    void linesCausedOnTheSocketAreBoundedInRate()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, closeAtOnce);
        QFETCH(QString, kind);
        LogCapture log;
        ListeningInstance instance(std::chrono::hours(1));
        instance.running.setMaxMessage(kShortMaxMessage);
        const int interval = scaledTimeout(2000);
        instance.running.setLogLimit(3, std::chrono::milliseconds(interval));
        QVERIFY(instance.listen());
        QElapsedTimer flood;
        flood.start();
        const int connections = 200;
        std::vector<int> held;
        auto closeHeld = qScopeGuard([&held] {
            for (int fd : held)
                ::close(fd);
        });
        for (int i = 0; i < connections; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QCOMPARE_GE(fd, 0);
            held.push_back(fd);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, instance.path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
            QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            if (!message.isEmpty())
                QCOMPARE(::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL), ssize_t(message.size()));
            if (closeAtOnce)
                ::shutdown(fd, SHUT_RD);
            // The running side takes each one as it comes, as it would from a churning process
            // (a connection left in the queue would block this one's connect).
            QCoreApplication::processEvents();
        }
        // Every line of the kind is accounted for: written, or counted once its interval passed.
        const int expected = message.isEmpty() ? connections - SingleInstance::kMaxConnections : connections;
        auto accounted = [&log, &kind] {
            int total = 0;
            for (const QString &line : log.lines()) {
                if (line == kind)
                    ++total;
                else if (line.startsWith(kind + QStringLiteral(" (")))
                    total += line.mid(kind.size() + 2).section(u' ', 0, 0).toInt();
            }
            return total;
        };
        QTRY_COMPARE_WITH_TIMEOUT(accounted(), expected, 60000);
        // Three lines in each interval the flood reached into.
        const qint64 intervals = flood.elapsed() / interval + 1;
        QVERIFY2(log.lines().count(kind) <= 3 * intervals, qPrintable(log.lines().join(u'\n')));
        QCOMPARE_GE(log.lines().count(kind), 3);

        // A real start is taken and logged after the flood.
        const QStringList args{QStringLiteral("--connect"), QStringLiteral("123456789")};
        QCOMPARE(QCoro::waitFor(SingleInstance::handOff(args, instance.path, std::chrono::milliseconds(scaledTimeout(20000)))),
                 SingleInstance::HandOff::taken);
        QVERIFY(log.contains(QStringLiteral("single instance: arguments of a later start: [--connect, 123456789]")));
    }

    // Fault: 64 connections of the same user that sent nothing made a real start fail: the
    // program kept the first 16 open and closed every later one unread. The newest takes the
    // oldest one's place, so a real start among them is read at once.
    void idleConnectionsDoNotLockARealStartOut()
    {
        ListeningInstance instance(std::chrono::hours(1));
        QVERIFY(instance.listen());
        std::vector<std::unique_ptr<QLocalSocket>> held;
        for (int i = 0; i < 64; ++i) {
            held.push_back(std::make_unique<QLocalSocket>());
            held.back()->connectToServer(instance.path);
        }
        const QStringList args{QStringLiteral("--connect"), QStringLiteral("123456789")};
        QCOMPARE(QCoro::waitFor(SingleInstance::handOff(args, instance.path, std::chrono::milliseconds(scaledTimeout(20000)))),
                 SingleInstance::HandOff::taken);
        QCOMPARE(instance.received.count(), 1);
        QCOMPARE(instance.received.first().first().toStringList(), args);
        QCOMPARE_LE(instance.running.openConnections(), SingleInstance::kMaxConnections);
    }

    // Fault: a process of the same user that held about 150 connections and opened each again
    // as soon as it was closed made a real later start fail: once 16 of its connections were
    // taken between the start's connect and its line, the start's was the oldest and was
    // closed unread. At the limit, the process that holds the most connections loses one of its
    // own; the one connection of another process stays.
    void aFloodOfOneProcessLeavesAnotherProcesssStartOpen_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("the flood sends nothing") << QByteArray();
        QTest::newRow("the flood sends half a line") << QByteArray("{\"args\":[\"--connect\",\"99");
    }
    void aFloodOfOneProcessLeavesAnotherProcesssStartOpen()
    {
        QFETCH(QByteArray, message);
        ListeningInstance instance(std::chrono::hours(1));
        QVERIFY(instance.listen());
        SingleInstanceFlood flood(instance.path, message);
        QVERIFY(flood.open(SingleInstance::kMaxConnections));
        QTRY_COMPARE(instance.running.openConnections(), SingleInstance::kMaxConnections);

        // The later start is another process: it connects, then sends its line when told to,
        // and tells what it was answered. Only system calls run in it.
        const QStringList args{QStringLiteral("--connect"), QStringLiteral("123456789")};
        const QByteArray line = R"({"args":["--connect","123456789"]})"
                                "\n";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, QFile::encodeName(instance.path).constData(), sizeof address.sun_path - 1);
        int toStart[2];
        int fromStart[2];
        QCOMPARE(::pipe2(toStart, O_CLOEXEC), 0);
        QCOMPARE(::pipe2(fromStart, O_CLOEXEC), 0);
        const pid_t start = ::fork();
        QCOMPARE_GE(start, 0);
        if (start == 0) {
            ::close(toStart[1]);
            ::close(fromStart[0]);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            char state = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 ? 'c' : 'x';
            if (::write(fromStart[1], &state, 1) != 1 || state != 'c' || ::read(toStart[0], &state, 1) != 1)
                ::_exit(1);
            char reply[3] = {};
            state = ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == ssize_t(line.size()) &&
                            ::recv(fd, reply, sizeof reply, MSG_WAITALL) == ssize_t(sizeof reply) && std::memcmp(reply, "ok\n", 3) == 0
                        ? 'o'
                        : 'r';
            ::_exit(::write(fromStart[1], &state, 1) == 1 ? 0 : 1);
        }
        ::close(toStart[0]);
        ::close(fromStart[1]);
        auto endStart = qScopeGuard([&] {
            ::close(toStart[1]);
            ::close(fromStart[0]);
            ::kill(start, SIGKILL);
            ::waitpid(start, nullptr, 0);
        });
        char state = 0;
        QCOMPARE(::read(fromStart[0], &state, 1), ssize_t(1));
        QCOMPARE(state, 'c');

        // Past the limit: more of the flood than the limit is taken after the start's connection.
        const int after = SingleInstance::kMaxConnections + 4;
        QVERIFY(flood.open(after));
        QTRY_COMPARE_GE(flood.closedByTheOtherSide(), after);
        QCOMPARE(::write(toStart[1], "g", 1), ssize_t(1));
        QTRY_VERIFY(ready(fromStart[0]));
        QCOMPARE(::read(fromStart[0], &state, 1), ssize_t(1));
        QCOMPARE(state, 'o');
        QCOMPARE(instance.received.count(), 1);
        QCOMPARE(instance.received.first().first().toStringList(), args);
        QCOMPARE_LE(instance.running.openConnections(), SingleInstance::kMaxConnections);
    }

    // A start whose whole line is there when the limit is reached is taken, even when its
    // connection is the one that goes: what the held connections sent is read first.
    void aLineThatCameBeforeTheLimitIsTaken()
    {
        ListeningInstance instance(std::chrono::hours(1));
        QVERIFY(instance.listen());
        QLocalSocket later;
        later.connectToServer(instance.path);
        QVERIFY(later.waitForConnected(scaledTimeout(10000)));
        QTRY_COMPARE(instance.running.openConnections(), 1);
        SingleInstanceFlood flood(instance.path, QByteArray());
        QVERIFY(flood.open(SingleInstance::kMaxConnections - 1));
        QTRY_COMPARE(instance.running.openConnections(), SingleInstance::kMaxConnections);

        // Its line and one more connection are both there when the loop next turns.
        later.write(R"({"args":["--connect","123456789"]})"
                    "\n");
        QVERIFY(later.waitForBytesWritten(scaledTimeout(10000)));
        QVERIFY(flood.open(1));
        QTRY_VERIFY(later.bytesAvailable() >= 3 || later.state() == QLocalSocket::UnconnectedState);
        QCOMPARE(later.readAll(), QByteArray("ok\n"));
        QCOMPARE(instance.received.count(), 1);
        QCOMPARE(instance.received.first().first().toStringList(), (QStringList{QStringLiteral("--connect"), QStringLiteral("123456789")}));
    }

    // Fault: a connection that sent a byte now and then was kept open for good (each byte
    // started its idle time over). Its line must be whole within the line time.
    void aLineMustBeWholeInTime()
    {
        ListeningInstance instance(std::chrono::milliseconds(500));
        QVERIFY(instance.listen());
        QLocalSocket slow;
        slow.connectToServer(instance.path);
        QVERIFY(slow.waitForConnected(scaledTimeout(10000)));
        QTimer drip;
        QObject::connect(&drip, &QTimer::timeout, &slow, [&slow] {
            slow.write(" ");
            slow.flush();
        });
        drip.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(instance.running.openConnections(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QLocalSocket::UnconnectedState, 20000);
        QCOMPARE(instance.running.openConnections(), 0);
    }

    // Fault: a start that gave up waiting (the running program was stopped) told its user that
    // nothing happened, and the running program, once it ran again, opened the session with
    // the handed-over password. Arguments whose answer cannot reach their start are dropped.
    void argumentsGivenUpOnAreNeverTaken()
    {
        QTemporaryDir dir;
        const QString path = privateDir(dir) + QStringLiteral("/s.sock");
        const QStringList givenUp{QStringLiteral("--connect"), QStringLiteral("111111111"), QStringLiteral("--password"), QStringLiteral("pw2")};
        {
            // The running program does not accept (it is stopped): the start gives up.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path);
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
            QCOMPARE(::listen(fd, 4), 0);
            QCOMPARE(QCoro::waitFor(SingleInstance::handOff(givenUp, path, std::chrono::milliseconds(300))), SingleInstance::HandOff::noAnswer);
            // It runs again: the line is there, its answer cannot be sent.
            const int taken = ::accept(fd, nullptr, nullptr);
            QCOMPARE_GE(taken, 0);
            char line[512];
            QCOMPARE_GT(::recv(taken, line, sizeof(line), 0), 0);
            QCOMPARE(::send(taken, "ok\n", 3, MSG_NOSIGNAL), ssize_t(-1));
            ::close(taken);
            ::close(fd);
            ::unlink(name.constData());
        }
        // The same as the program sees it: a start that sent its line and went away before the
        // answer; then a start that waits.
        SingleInstance running;
        QVERIFY(running.listen(path));
        QSignalSpy received(&running, &SingleInstance::argumentsReceived);
        {
            QLocalSocket gone;
            gone.connectToServer(path);
            QVERIFY(gone.waitForConnected(scaledTimeout(10000)));
            gone.write(R"({"args":["--connect","111111111","--password","pw2"]})"
                       "\n");
            gone.flush();
            gone.abort();
        }
        const QStringList waits{QStringLiteral("--connect"), QStringLiteral("222333444")};
        QCOMPARE(QCoro::waitFor(SingleInstance::handOff(waits, path, std::chrono::milliseconds(scaledTimeout(20000)))), SingleInstance::HandOff::taken);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toStringList(), waits);
    }

    // The socket is this user's alone, a second instance on it is told that another holds it,
    // and it goes with the instance that made it; one that another start put in its place
    // since stays.
    void theSocketIsPrivateAndGoesWithItsInstance()
    {
        QTemporaryDir dir;
        const QString path = privateDir(dir) + QStringLiteral("/s.sock");
        {
            SingleInstance running;
            QVERIFY(running.listen(path));
            QCOMPARE(int(QFileInfo(path).permissions() &
                         (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther)),
                     0);
            SingleInstance second;
            QVERIFY(!second.listen(path));
            QVERIFY(second.heldByAnother());
        }
        QVERIFY(!QFileInfo::exists(path));
        QLocalServer other;
        {
            SingleInstance running;
            QVERIFY(running.listen(path));
            QVERIFY(QFile::remove(path));
            QVERIFY(other.listen(path));
        }
        QVERIFY(QFileInfo::exists(path));
    }

    // A line that arrives in pieces is taken once whole, and answered.
    void aMessageInPiecesIsTakenWhole()
    {
        ListeningInstance instance;
        QVERIFY(instance.listen());
        QLocalSocket later;
        later.connectToServer(instance.path);
        QVERIFY(later.waitForConnected(scaledTimeout(10000)));
        later.write(R"({"args":["--connect",)");
        later.flush();
        QTRY_COMPARE(instance.running.openConnections(), 1);
        QCOMPARE(instance.received.count(), 0);
        later.write(R"("123456789"]})"
                    "\n");
        later.flush();
        QTRY_COMPARE(instance.received.count(), 1);
        QCOMPARE(instance.received.first().first().toStringList(), (QStringList{QStringLiteral("--connect"), QStringLiteral("123456789")}));
        QTRY_VERIFY(later.bytesAvailable() >= 3 || later.state() == QLocalSocket::UnconnectedState);
        QCOMPARE(later.readAll(), QByteArray("ok\n"));
        QTRY_COMPARE(instance.running.openConnections(), 0);
    }

    // Fault: an ended connection kept what it had read until the event loop deleted it: 70 KB
    // lines churned on the socket held 585 MB for 20 s. What a connection read goes as it ends,
    // however it ends. All of them end in one turn of the loop, before any is deleted.
    void anEndedConnectionLetsGoOfWhatItRead_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("closeAfterSending");
        const QByteArray filler(60 * 1024, 'a');
        QTest::newRow("taken") << (QByteArray("{\"args\":[\"tessavon://connect/1?x=") + filler + "\"]}\n") << false;
        QTest::newRow("not a list of arguments") << (QByteArray("{\"x\":\"") + filler + "\"}\n") << false;
        QTest::newRow("longer than allowed") << QByteArray(kShortMaxMessage + 10, 'x') << false;
        QTest::newRow("ended before a whole line") << filler << true;
    }
    void anEndedConnectionLetsGoOfWhatItRead()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, closeAfterSending);
        ListeningInstance instance(std::chrono::hours(1));
        instance.running.setMaxMessage(kShortMaxMessage);
        QVERIFY(instance.listen());
        std::vector<int> held;
        auto closeHeld = qScopeGuard([&held] {
            for (int fd : held)
                ::close(fd);
        });
        const int connections = 8;
        for (int i = 0; i < connections; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            QCOMPARE_GE(fd, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, instance.path.toLocal8Bit().constData(), sizeof address.sun_path - 1);
            QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
            QCOMPARE(::send(fd, message.constData(), size_t(message.size()), MSG_NOSIGNAL), ssize_t(message.size()));
            if (closeAfterSending)
                ::close(fd);
            else
                held.push_back(fd);
        }
        // Everything was sent before the loop turns: the one turn accepts, reads and ends them
        // all; deleting the ended ones waits for the next.
        QCoreApplication::processEvents();
        QCOMPARE(instance.running.openConnections(), 0);
        QCOMPARE(instance.running.bufferedBytes(), 0);
    }

    // Fault: a message longer than allowed made the start give up and open a second window.
    void anOverLongMessageIsRefusedBeforeSending()
    {
        QVERIFY(SingleInstance::fitsMessage({QStringLiteral("tessavon://connect/1")}));
        const QStringList tooLong{QStringLiteral("tessavon://connect/1?x=") + QString(SingleInstance::kMaxMessage, u'a')};
        QVERIFY(!SingleInstance::fitsMessage(tooLong));
        ListeningInstance instance;
        QVERIFY(instance.listen());
        QCOMPARE(QCoro::waitFor(SingleInstance::handOff(tooLong, instance.path, std::chrono::seconds(30))), SingleInstance::HandOff::refused);
        QCOMPARE(instance.running.openConnections(), 0);
        QCOMPARE(instance.received.count(), 0);
    }

    // Fault: a link of 65,528 to 65,535 bytes was refused as longer than 64 KiB: the bound
    // counted the hand-off's own bytes (its frame, the escapes of quotes and control
    // characters). The bound is the link's own bytes; whatever a link within it holds is
    // handed over whole.
    void theBoundIsTheLinksOwnBytes_data()
    {
        QTest::addColumn<QString>("fill"); // one character, repeated to the size
        QTest::addColumn<qint64>("bytes"); // the link's bytes (UTF-8)
        QTest::addColumn<bool>("fits");
        const qint64 limit = SingleInstance::kMaxArgumentBytes;
        QCOMPARE(limit, qint64(65536));
        const QList<std::pair<const char *, QString>> fills{
            {"ASCII", QStringLiteral("a")},
            {"two-byte characters", QStringLiteral("\u00fc")},
            {"three-byte characters", QStringLiteral("\u20ac")},
            {"four-byte characters", QString::fromUcs4(U"\U0001F600", 1)},
            {"quotes", QStringLiteral("\"")},
            {"backslashes", QStringLiteral("\\")},
            {"control characters", QString(QChar(0x01))},
        };
        for (const auto &[name, fill] : fills)
            for (qint64 bytes : {limit - 1, limit, limit + 1})
                QTest::addRow("%s, %lld bytes", name, bytes) << fill << bytes << (bytes <= limit);
    }
    void theBoundIsTheLinksOwnBytes()
    {
        QFETCH(QString, fill);
        QFETCH(qint64, bytes);
        QFETCH(bool, fits);
        // The characters up to the size, the rest made up with ASCII.
        QString link = QStringLiteral("tessavon://connect/123456789?x=");
        const qint64 fillBytes = fill.toUtf8().size();
        link += fill.repeated(qsizetype((bytes - link.toUtf8().size()) / fillBytes));
        link += QString(qsizetype(bytes - link.toUtf8().size()), u'a');
        QCOMPARE(qint64(link.toUtf8().size()), bytes);
        const QStringList args{link};
        QCOMPARE(SingleInstance::fitsMessage(args), fits);

        ListeningInstance instance;
        QVERIFY(instance.listen());
        const auto result = QCoro::waitFor(SingleInstance::handOff(args, instance.path, std::chrono::milliseconds(scaledTimeout(30000))));
        if (!fits) {
            QCOMPARE(result, SingleInstance::HandOff::refused);
            QCOMPARE(instance.received.count(), 0);
            return;
        }
        QCOMPARE(result, SingleInstance::HandOff::taken);
        QCOMPARE(instance.received.count(), 1);
        QCOMPARE(instance.received.first().first().toStringList(), args);
    }
};

TESSAVON_TEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
