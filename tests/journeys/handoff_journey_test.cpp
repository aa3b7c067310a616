#include "support/journey_app.h"
#include "support/program_process.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using journey::Program;
using journey::ProgramHome;

// A second start of the program hands its link or its connection arguments to the running
// one and ends; it never opens a second main window. Starts with other data folders are
// programs of their own.
class HandoffJourneyTest : public QObject {
    Q_OBJECT
private slots:
    // A link given to a second start opened a second main window.
    void aSecondStartHandsItsArgumentsToTheFirst_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("secret");
        QTest::newRow("link") << QStringList{QStringLiteral("tessavon://connect/222333444")} << QString();
        QTest::newRow("link with a password") << QStringList{QStringLiteral("tessavon://connect/123456789?password=right-one")}
                                              << QStringLiteral("right-one");
        QTest::newRow("connection arguments") << QStringList{QStringLiteral("--connect"), QStringLiteral("123456789"), QStringLiteral("--password"),
                                                             QStringLiteral("right-one")}
                                              << QStringLiteral("right-one");
    }
    void aSecondStartHandsItsArgumentsToTheFirst()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, secret);
        ProgramHome home(journey::kScenario);
        Program first(home, {});
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains(QStringLiteral("single instance: listening")), 30000);
        const QString peer = args.first().contains(QLatin1String("222333444")) ? QStringLiteral("222333444") : QStringLiteral("123456789");

        Program second(home, args);
        QVERIFY(second.process().waitForFinished(scaledTimeout(30000)));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(second.log().contains(QStringLiteral("the arguments were handed to it")), qPrintable(second.log()));
        QVERIFY(!second.log().contains(QStringLiteral("runMainApp")));

        // The running program opens the session in a window of its own.
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains(QStringLiteral("single instance: arguments of a later start")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains(QStringLiteral("session stream opened for ") + peer), 30000);
        QVERIFY(first.running());
        if (!secret.isEmpty()) {
            QVERIFY(!first.log().contains(secret));
            QVERIFY(!second.log().contains(secret));
        }
    }

    void aStartWithoutArgumentsBringsTheRunningWindowForward()
    {
        ProgramHome home(journey::kScenario);
        Program first(home, {});
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains(QStringLiteral("single instance: listening")), 30000);
        Program second(home, {});
        QVERIFY(second.process().waitForFinished(scaledTimeout(30000)));
        QCOMPARE(second.process().exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains(QStringLiteral("Bring window 'null' on top")), 30000);
    }

    void anotherDataFolderIsAProgramOfItsOwn()
    {
        ProgramHome home(journey::kScenario);
        ProgramHome other(journey::kScenario);
        Program first(home, {});
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains(QStringLiteral("single instance: listening")), 30000);
        // The same user and runtime folder, another data folder.
        Program second(other, {}, QString(), {{QStringLiteral("XDG_RUNTIME_DIR"), home.runtimeDir()}});
        QTRY_VERIFY_WITH_TIMEOUT(second.log().contains(QStringLiteral("single instance: listening")), 30000);
        QVERIFY(second.running());
        QVERIFY(!first.log().contains(QStringLiteral("arguments of a later start")));
    }

    // Fault: a running program that did not answer within 3 s (busy, or stopped) made the next
    // start take over and open a second main window on the same data folder.
    void aStartNeverOpensASecondWindowBesideAStoppedOne()
    {
        ProgramHome home(journey::kScenario);
        Program first(home, {});
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains(QStringLiteral("single instance: listening")), 30000);
        const qint64 pid = first.process().processId();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });

        Program second(home, {QStringLiteral("tessavon://connect/222333444")});
        // It waits, then tells the user, and never becomes a program of its own.
        QTRY_VERIFY_WITH_TIMEOUT(second.log().contains(QStringLiteral("single instance: the running program does not answer")), 90000);
        QVERIFY(!second.log().contains(QStringLiteral("single instance: listening")));
        QVERIFY(!second.log().contains(QStringLiteral("runMainApp")));
        second.process().kill();
        second.process().waitForFinished(scaledTimeout(10000));

        // Once it runs again, the first still owns the socket and takes the next start.
        ::kill(pid_t(pid), SIGCONT);
        resume.dismiss();
        Program third(home, {});
        QVERIFY(third.process().waitForFinished(scaledTimeout(60000)));
        QCOMPARE(third.process().exitCode(), 0);
        QVERIFY2(third.log().contains(QStringLiteral("the arguments were handed to it")), qPrintable(third.log()));
        QVERIFY(first.running());
    }

    // Fault: a link longer than a hand-off message made the start give up on the running
    // program and open a second main window.
    void anOverLongLinkIsRefusedWithAMessage()
    {
        ProgramHome home(journey::kScenario);
        Program first(home, {});
        QTRY_VERIFY_WITH_TIMEOUT(first.log().contains(QStringLiteral("single instance: listening")), 30000);
        Program second(home, {QStringLiteral("tessavon://connect/222333444?x=") + QString(70 * 1024, u'a')});
        QTRY_VERIFY_WITH_TIMEOUT(second.log().contains(QStringLiteral("single instance: the arguments are too long")), 30000);
        QVERIFY(!second.log().contains(QStringLiteral("single instance: listening")));
        QVERIFY(!second.log().contains(QStringLiteral("runMainApp")));
        QVERIFY(!first.log().contains(QStringLiteral("arguments of a later start")));
    }

    // Fault: a link's password stayed readable in the process's arguments (any user can read
    // them) for as long as the program ran.
    void theSecretIsGoneFromTheProcessArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("link") << QStringList{QStringLiteral("tessavon://connect/123456789?password=right-one")};
        QTest::newRow("link, escaped name") << QStringList{QStringLiteral("tessavon://connect/123456789?relay&pass%77ord=right-one#x")};
        QTest::newRow("connection arguments") << QStringList{QStringLiteral("--connect"), QStringLiteral("123456789"), QStringLiteral("--password"),
                                                             QStringLiteral("right-one")};
    }
    void theSecretIsGoneFromTheProcessArguments()
    {
        QFETCH(QStringList, args);
        ProgramHome home(journey::kScenario);
        Program program(home, args);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("session stream opened for 123456789")), 60000);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(program.process().processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray seen = cmdline.readAll();
        QVERIFY2(!seen.contains("right-one"), seen.constData());
        QVERIFY(seen.contains("123456789"));
    }

    // Fault: without a runtime folder the socket's path was predictable in the shared
    // temporary folder; another user listening there first received the next start's link and
    // password.
    void aPlantedSocketReceivesNothing()
    {
        ProgramHome home(journey::kScenario);
        QTemporaryDir tmp;
        // Qt's own runtime folder is unusable (a file is in its place), and a folder open to
        // others is planted where this user's own would be.
        {
            QFile blocker(tmp.filePath(QStringLiteral("runtime-root")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        const QString planted = tmp.filePath(QStringLiteral("tessavon-") + QString::number(::geteuid()));
        QVERIFY(QDir().mkdir(planted));
        ::chmod(QFile::encodeName(planted).constData(), 0777);
        const QByteArray key = (qEnvironmentVariable("USER").isEmpty() ? qEnvironmentVariable("LOGNAME") : qEnvironmentVariable("USER")).toUtf8() +
                               '\n' + QDir::cleanPath(QFileInfo(home.dataDir()).absoluteFilePath()).toUtf8();
        const QString name = QStringLiteral("tessavon-") +
                             QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24)) + QStringLiteral(".sock");
        QByteArray heard;
        std::vector<std::unique_ptr<QLocalServer>> listeners;
        for (const QString &path : {tmp.filePath(name), planted + u'/' + name}) {
            auto server = std::make_unique<QLocalServer>();
            server->setSocketOptions(QLocalServer::WorldAccessOption);
            QVERIFY(server->listen(path));
            QLocalServer *s = server.get();
            QObject::connect(s, &QLocalServer::newConnection, s, [s, &heard] {
                while (QLocalSocket *c = s->nextPendingConnection()) {
                    heard += "connected;";
                    QObject::connect(c, &QLocalSocket::readyRead, c, [c, &heard] { heard += c->readAll(); });
                }
            });
            listeners.push_back(std::move(server));
        }
        const QMap<QString, QString> env{{QStringLiteral("XDG_RUNTIME_DIR"), QString()}, {QStringLiteral("TMPDIR"), tmp.path()}};
        Program program(home, {QStringLiteral("tessavon://connect/123456789?password=right-one")}, QString(), env);
        QTRY_VERIFY_WITH_TIMEOUT(program.log().contains(QStringLiteral("session stream opened for 123456789")), 60000);
        QVERIFY2(program.log().contains(QStringLiteral("is not a folder private to this user")), qPrintable(program.log()));
        QVERIFY2(heard.isEmpty(), heard.constData());
    }
};

TESSAVON_TEST_MAIN(HandoffJourneyTest)
#include "handoff_journey_test.moc"
