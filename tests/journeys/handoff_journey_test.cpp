#include "support/journey_app.h"
#include "support/program_process.h"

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
        QTest::newRow("connection arguments")
            << QStringList{QStringLiteral("--connect"), QStringLiteral("123456789"), QStringLiteral("--password"), QStringLiteral("right-one")}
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
        QVERIFY(second.process().waitForFinished(30000));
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
        QVERIFY(second.process().waitForFinished(30000));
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
};

TESSAVON_TEST_MAIN(HandoffJourneyTest)
#include "handoff_journey_test.moc"
