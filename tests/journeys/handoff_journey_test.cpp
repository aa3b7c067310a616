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
        QVERIFY2(first.listening(30000), qPrintable(first.log().right(900)));
        const QString peer = args.first().contains(QLatin1String("222333444")) ? QStringLiteral("222333444") : QStringLiteral("123456789");

        Program second(home, args);
        QVERIFY(second.ended(scaledTimeout(30000)));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(second.log().contains(QStringLiteral("the arguments were handed to it")), qPrintable(second.log()));
        QVERIFY2(!second.log().contains(QStringLiteral("runMainApp")), qPrintable(second.log().right(1500)));

        // The running program opens the session in a window of its own.
        QTRY_VERIFY2_WITH_TIMEOUT(first.log().contains(QStringLiteral("single instance: arguments of a later start")),
                                  qPrintable(first.log().right(1500)), 30000);
        QTRY_VERIFY2_WITH_TIMEOUT(first.log().contains(QStringLiteral("session stream opened for ") + peer), qPrintable(first.log().right(1500)),
                                  30000);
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
        QVERIFY2(first.listening(30000), qPrintable(first.log().right(900)));
        Program second(home, {});
        QVERIFY(second.ended(scaledTimeout(30000)));
        QCOMPARE(second.process().exitCode(), 0);
        QTRY_VERIFY2_WITH_TIMEOUT(first.log().contains(QStringLiteral("Bring window 'null' on top")), qPrintable(first.log().right(1500)), 30000);
    }

    void anotherDataFolderIsAProgramOfItsOwn()
    {
        ProgramHome home(journey::kScenario);
        ProgramHome other(journey::kScenario);
        Program first(home, {});
        QVERIFY2(first.listening(30000), qPrintable(first.log().right(900)));
        // The same user and runtime folder, another data folder.
        Program second(other, {}, QString(), {{QStringLiteral("XDG_RUNTIME_DIR"), home.runtimeDir()}});
        QVERIFY2(second.listening(30000), qPrintable(second.log().right(900)));
        QVERIFY(second.running());
        QVERIFY2(!first.log().contains(QStringLiteral("arguments of a later start")), qPrintable(first.log().right(1500)));
    }

    // Fault: a running program that did not answer within 3 s (busy, or stopped) made the next
    // start take over and open a second main window on the same data folder.
    void aStartNeverOpensASecondWindowBesideAStoppedOne()
    {
        ProgramHome home(journey::kScenario);
        Program first(home, {});
        QVERIFY2(first.listening(30000), qPrintable(first.log().right(900)));
        const qint64 pid = first.process().processId();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        auto resume = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });

        Program second(home, {QStringLiteral("tessavon://connect/222333444")});
        // It waits, then tells the user, and never becomes a program of its own.
        QTRY_VERIFY2_WITH_TIMEOUT(second.log().contains(QStringLiteral("single instance: the running program does not answer")),
                                  qPrintable(second.log().right(1500)), 90000);
        QVERIFY2(!second.log().contains(QStringLiteral("single instance: listening")), qPrintable(second.log().right(1500)));
        QVERIFY2(!second.log().contains(QStringLiteral("runMainApp")), qPrintable(second.log().right(1500)));
        second.process().kill();
        second.ended(scaledTimeout(10000));

        // Once it runs again, the first still owns the socket and takes the next start.
        ::kill(pid_t(pid), SIGCONT);
        resume.dismiss();
        // Fault: once it ran again, it opened the session the second start had given up on
        // (and told its user so). The arguments given up on are dropped.
        QTRY_VERIFY2_WITH_TIMEOUT(first.log().contains(QStringLiteral("a later start gave up before its arguments were taken")),
                                  qPrintable(first.log().right(1500)), 30000);
        Program third(home, {});
        QVERIFY(third.ended(scaledTimeout(60000)));
        QCOMPARE(third.process().exitCode(), 0);
        QVERIFY2(third.log().contains(QStringLiteral("the arguments were handed to it")), qPrintable(third.log()));
        QTRY_VERIFY2_WITH_TIMEOUT(first.log().contains(QStringLiteral("Bring window 'null' on top")), qPrintable(first.log().right(1500)), 30000);
        QVERIFY(first.running());
        QVERIFY2(!first.log().contains(QStringLiteral("222333444")), qPrintable(first.log()));
    }

    // Fault: with no folder private to this user for the socket (or with another runtime
    // folder), a second start opened a second main window on the same data folder, which
    // overwrites the first one's stores, without a word. The data folder's own lock refuses it
    // with a message.
    void aSecondMainWindowOnTheSameDataFolderIsRefused_data()
    {
        QTest::addColumn<bool>("planted"); // the socket's folder: planted by another (none), or another runtime folder
        QTest::newRow("no private folder for the socket") << true;
        QTest::newRow("another runtime folder") << false;
    }
    void aSecondMainWindowOnTheSameDataFolderIsRefused()
    {
        QFETCH(bool, planted);
        ProgramHome home(journey::kScenario);
        QTemporaryDir tmp;
        QMap<QString, QString> env;
        QTemporaryDir otherRuntime;
        if (planted) {
            const QString folder = tmp.filePath(QStringLiteral("tessavon-") + QString::number(::geteuid()));
            QVERIFY(QDir().mkdir(folder));
            ::chmod(QFile::encodeName(folder).constData(), 0777);
            env = {{QStringLiteral("XDG_RUNTIME_DIR"), QString()}, {QStringLiteral("TMPDIR"), tmp.path()}};
        }
        Program first(home, {}, QString(), env);
        QTRY_VERIFY2_WITH_TIMEOUT(first.log().contains(QStringLiteral("initDeepLinks")), qPrintable(first.log().right(1500)), 60000);
        if (!planted) {
            QFile::setPermissions(otherRuntime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env = {{QStringLiteral("XDG_RUNTIME_DIR"), otherRuntime.path()}};
        }
        Program second(home, {QStringLiteral("--connect"), QStringLiteral("123456789"), QStringLiteral("--password"), QStringLiteral("pw2")},
                       QString(), env);
        QTRY_VERIFY2_WITH_TIMEOUT(second.log().contains(QStringLiteral("single instance: the data folder is in use by another main window")),
                                  qPrintable(second.log().right(1500)), 60000);
        QVERIFY(second.running()); // the message waits for its reader
        QVERIFY2(!second.log().contains(QStringLiteral("runMainApp")), qPrintable(second.log().right(1500)));
        QVERIFY2(!second.log().contains(QStringLiteral("session stream opened")), qPrintable(second.log().right(1500)));
        QVERIFY2(!first.log().contains(QStringLiteral("session stream opened")), qPrintable(first.log().right(1500)));
        QVERIFY(first.running());
        // Once the first has ended, the data folder is free for the next start.
        first.process().terminate();
        QVERIFY(first.ended(scaledTimeout(30000)));
        Program third(home, {QStringLiteral("--connect"), QStringLiteral("123456789"), QStringLiteral("--password"), QStringLiteral("pw2")},
                      QString(), env);
        QTRY_VERIFY2_WITH_TIMEOUT(third.log().contains(QStringLiteral("session stream opened for 123456789")), qPrintable(third.log().right(1500)),
                                  60000);
    }

    // Fault: a link longer than a hand-off message made the start give up on the running
    // program and open a second main window. Fault: a password too long for it was called a
    // link too long; the message names what is too long.
    void overLongArgumentsAreRefusedWithAMessage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("headline");
        const QString tooLong(70 * 1024, u'a');
        QTest::newRow("link") << QStringList{QStringLiteral("tessavon://connect/222333444?x=") + tooLong} << QStringLiteral("The link is too long.");
        QTest::newRow("password") << QStringList{QStringLiteral("--connect"), QStringLiteral("222333444"), QStringLiteral("--password"), tooLong}
                                  << QStringLiteral("The password is too long.");
        QTest::newRow("an option's value") << QStringList{QStringLiteral("--connect"), tooLong}
                                           << QStringLiteral("The value of --connect is too long.");
    }
    void overLongArgumentsAreRefusedWithAMessage()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, headline);
        ProgramHome home(journey::kScenario);
        Program first(home, {});
        QVERIFY2(first.listening(30000), qPrintable(first.log().right(900)));
        Program second(home, args);
        QTRY_VERIFY2_WITH_TIMEOUT(second.log().contains(QStringLiteral("single instance: the arguments are too long")),
                                  qPrintable(second.log().right(1500)), 30000);
        // Fault: the message said that the program could not start, while it ran.
        QVERIFY2(second.log().contains(QStringLiteral("shown: ") + headline), qPrintable(second.log().right(3000)));
        QVERIFY2(!second.log().contains(QStringLiteral("could not start")), qPrintable(second.log().right(1500)));
        QVERIFY2(!second.log().contains(QStringLiteral("single instance: listening")), qPrintable(second.log().right(1500)));
        QVERIFY2(!second.log().contains(QStringLiteral("runMainApp")), qPrintable(second.log().right(1500)));
        QVERIFY2(!first.log().contains(QStringLiteral("arguments of a later start")), qPrintable(first.log().right(1500)));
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
        // The link reader ends an item at '&' alone: the password is "x;right-one".
        QTest::newRow("link, password with a semicolon") << QStringList{QStringLiteral("tessavon://connect/123456789?password=x;right-one")};
        // The toolkit takes "-reverse" out: the password is "right-one".
        QTest::newRow("a toolkit option before the password")
            << QStringList{QStringLiteral("--connect"), QStringLiteral("123456789"), QStringLiteral("--password"), QStringLiteral("-reverse"),
                           QStringLiteral("right-one")};
    }
    void theSecretIsGoneFromTheProcessArguments()
    {
        QFETCH(QStringList, args);
        ProgramHome home(journey::kScenario);
        Program program(home, args);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("session stream opened for 123456789")),
                                  qPrintable(program.log().right(1500)), 60000);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(program.process().processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QByteArray seen = cmdline.readAll();
        QVERIFY2(!seen.contains("right-one"), seen.constData());
        QVERIFY(seen.contains("123456789"));
    }

    // Fault: the arguments were wiped only after the application object was built, and another
    // user read the password from /proc/PID/cmdline up to 0.89 s after the start. At the moment
    // the application object is built (a probe takes its constructor's place and ends the
    // program there) the password is gone already.
    void theSecretIsGoneBeforeTheApplicationIsBuilt_data() { theSecretIsGoneFromTheProcessArguments_data(); }
    void theSecretIsGoneBeforeTheApplicationIsBuilt()
    {
        QFETCH(QStringList, args);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer's run-time must come first among the libraries: the preloaded probe ends the program at its start");
#endif
        ProgramHome home(journey::kScenario);
        QTemporaryDir dir;
        const QString seenFile = dir.filePath(QStringLiteral("cmdline"));
        Program program(home, args, QString(),
                        {{QStringLiteral("LD_PRELOAD"), QCoreApplication::applicationDirPath() + QStringLiteral("/libargument_probe.so")},
                         {QStringLiteral("TESSAVON_ARGUMENT_PROBE"), seenFile}});
        QVERIFY(program.ended(scaledTimeout(30000)));
        QCOMPARE(program.process().exitCode(), 0);
        QFile seen(seenFile);
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QByteArray text = seen.readAll();
        QVERIFY2(text.contains("123456789"), text.constData());
        QVERIFY2(!text.contains("right-one"), text.constData());
    }

    // Fault: the wipe came first in `main`, but the dynamic loader mapped and relocated the
    // toolkit's sixty-odd libraries before `main` ran, and other users read the password for
    // 0.14-0.42 s after the start on a busy machine. When the toolkit's or the interface's
    // library is loaded (the probe as the loader's audit library looks and ends the program
    // there) the secret is gone already.
    void theSecretIsGoneBeforeTheToolkitIsLoaded_data()
    {
        theSecretIsGoneFromTheProcessArguments_data();
        QTest::newRow("link, several secrets and other options")
            << QStringList{QStringLiteral("tessavon://connect/123456789?PassWord=right-one&to%6Ben=right-one;relay"), QStringLiteral("--password"),
                           QStringLiteral("right-one")};
    }
    void theSecretIsGoneBeforeTheToolkitIsLoaded()
    {
        QFETCH(QStringList, args);
        ProgramHome home(journey::kScenario);
        QTemporaryDir dir;
        const QString seenFile = dir.filePath(QStringLiteral("cmdline"));
        Program program(home, args, QString(),
                        {{QStringLiteral("LD_AUDIT"), QCoreApplication::applicationDirPath() + QStringLiteral("/libargument_probe.so")},
                         {QStringLiteral("TESSAVON_ARGUMENT_PROBE"), seenFile}});
        QVERIFY(program.ended(scaledTimeout(30000)));
        QCOMPARE(program.process().exitCode(), 0);
        QFile seen(seenFile);
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QByteArray text = seen.readAll();
        QVERIFY2(text.contains("123456789"), text.constData());
        QVERIFY2(!text.contains("right-one"), text.constData());
    }

    // Fault: with the core missing, the start-up failure box showed and SIGTERM did not end the
    // program (only SIGKILL did). Each signal that ends a program ends it at each stage of
    // its start: waiting for a running program that does not answer, showing why it could not
    // start, running.
    void signalsEndTheProgramAtEveryStageOfItsStart_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("signal");
        for (const char *stage : {"waiting for a stopped program", "start-up failure shown", "running"})
            for (int signal : {SIGTERM, SIGINT, SIGHUP})
                QTest::addRow("%s, signal %d", stage, signal) << QString::fromLatin1(stage) << signal;
    }
    void signalsEndTheProgramAtEveryStageOfItsStart()
    {
        QFETCH(QString, stage);
        QFETCH(int, signal);
        // A signal ignored here is ignored by the programs this test starts (a test command
        // started in the background by a script ignores SIGINT), as the system has it.
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
            QSKIP("the signal is ignored by this test's process, and so by the program it starts");
        ProgramHome home(journey::kScenario);
        std::unique_ptr<Program> first;
        auto resume = qScopeGuard([&first] {
            if (first)
                ::kill(pid_t(first->process().processId()), SIGCONT);
        });
        QMap<QString, QString> env;
        QString reached;
        if (stage == QLatin1String("waiting for a stopped program")) {
            first = std::make_unique<Program>(home, QStringList{});
            QVERIFY2(first->listening(30000), qPrintable(first->log().right(900)));
            QCOMPARE(::kill(pid_t(first->process().processId()), SIGSTOP), 0);
            reached = QStringLiteral("handing the arguments to the running program");
        } else if (stage == QLatin1String("start-up failure shown")) {
            env.insert(QStringLiteral("TESSAVON_CORE_LIB"), home.dataDir() + QStringLiteral("/no-such-core.so"));
            reached = QStringLiteral("start-up failed");
        } else {
            reached = QStringLiteral("initDeepLinks");
        }
        Program program(home, {}, QString(), env);
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(reached), qPrintable(program.log().right(1500)), 60000);
        QVERIFY(program.running());
        QCOMPARE(::kill(pid_t(program.process().processId()), signal), 0);
        QVERIFY2(program.ended(scaledTimeout(20000)), qPrintable(program.log()));
    }

    // Fault: while a start that failed showed why, a second start said that the program ran
    // and could not be reached (the failed start had stopped listening; its data folder was
    // still held): the user learnt nothing of the first message. Now the second start says that
    // an earlier start failed and is showing why, takes nothing, and both end with SIGTERM.
    void aStartWhileAFailedStartShowsWhySaysSo()
    {
        ProgramHome home(journey::kScenario);
        const QMap<QString, QString> missingCore{{QStringLiteral("TESSAVON_CORE_LIB"), home.dataDir() + QStringLiteral("/no-such-core.so")}};
        Program first(home, {}, QString(), missingCore);
        QTRY_VERIFY2_WITH_TIMEOUT(first.log().contains(QStringLiteral("start-up failed")), qPrintable(first.log().right(2000)), 60000);
        Program second(home, {QStringLiteral("--connect"), QStringLiteral("123456789")});
        QTRY_VERIFY2_WITH_TIMEOUT(second.log().contains(QStringLiteral("start-up failed")), qPrintable(second.log().right(2000)), 60000);
        QVERIFY2(second.log().contains(QStringLiteral("shown: An earlier start of Tessavon failed.")), qPrintable(second.log().right(2000)));
        QVERIFY2(!second.log().contains(QStringLiteral("cannot reach")), qPrintable(second.log().right(1500)));
        QVERIFY2(!second.log().contains(QStringLiteral("single instance: listening")), qPrintable(second.log().right(1500)));
        QVERIFY2(!second.log().contains(QStringLiteral("initializing the core bridge")), qPrintable(second.log().right(1500)));
        QTRY_VERIFY2_WITH_TIMEOUT(first.log().contains(QStringLiteral("a later start was told that this start failed")),
                                  qPrintable(first.log().right(1500)), 30000);
        QVERIFY2(!first.log().contains(QStringLiteral("arguments of a later start")), qPrintable(first.log().right(1500)));
        for (Program *program : {&second, &first}) {
            QVERIFY(program->running());
            QCOMPARE(::kill(pid_t(program->process().processId()), SIGTERM), 0);
            QVERIFY2(program->ended(scaledTimeout(20000)), qPrintable(program->log().right(2000)));
        }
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
        QTRY_VERIFY2_WITH_TIMEOUT(program.log().contains(QStringLiteral("session stream opened for 123456789")),
                                  qPrintable(program.log().right(1500)), 60000);
        QVERIFY2(program.log().contains(QStringLiteral("is not a folder private to this user")), qPrintable(program.log()));
        QVERIFY2(heard.isEmpty(), heard.constData());
    }
};

TESSAVON_TEST_MAIN(HandoffJourneyTest)
#include "handoff_journey_test.moc"
