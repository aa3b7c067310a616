// The program's processes leave no core file behind, whatever the limits allow: their memory
// holds access tokens and passwords. A variable turns dumps back on for debugging.
#include "support/test_support.h"
#include "support/program_process.h"

#include <QDir>
#include <csignal>
#include <sys/resource.h>

class CoreDumpTest : public QObject {
    Q_OBJECT
private slots:
    void aCrashLeavesNoCoreFile_data()
    {
        QTest::addColumn<QStringList>("args");
        // Log text that shows the program has got far enough in its start to be sent the signal.
        QTest::addColumn<QString>("startedWhen");
        QTest::addColumn<bool>("allowDumps");
        QTest::newRow("main window") << QStringList{} << "single instance: listening" << false;
        QTest::newRow("connection manager") << QStringList{"--cm"} << "connection manager started with" << false;
        // The counter-check: with dumps allowed a core file must appear, otherwise an empty folder
        // in the other rows would prove nothing.
        QTest::newRow("dumps turned back on") << QStringList{} << "single instance: listening" << true;
    }
    void aCrashLeavesNoCoreFile()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, startedWhen);
        QFETCH(bool, allowDumps);
        QFile pattern(QStringLiteral("/proc/sys/kernel/core_pattern"));
        // A pattern starting with "core" is a relative name, so the file lands in the working
        // folder. A pipe or an absolute path sends it elsewhere, where this test does not look.
        if (!pattern.open(QIODevice::ReadOnly) || !pattern.readAll().trimmed().startsWith("core"))
            QSKIP("core files are not written to the working folder on this machine");
#if defined(__SANITIZE_ADDRESS__)
        if (allowDumps)
            QSKIP("the address sanitizer turns core dumps off in the programs it runs");
#endif
        journey::ProgramHome home(QByteArrayLiteral("{}"));
        QTemporaryDir cwd;
        QProcess program;
        QProcessEnvironment env = home.environment();
        if (allowDumps)
            env.insert(QStringLiteral("TESSAVON_ALLOW_CORE_DUMPS"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(cwd.path());
        // Runs in the child between fork and exec: the raised limit applies to the started
        // program, not to the test itself.
        program.setChildProcessModifier([] {
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            ::setrlimit(RLIMIT_CORE, &unlimited);
        });
        QString log;
        QObject::connect(&program, &QProcess::readyReadStandardError, [&] { log += QString::fromUtf8(program.readAllStandardError()); });
        program.start(journey::programPath(), args);
        QVERIFY(program.waitForStarted(scaledTimeout(10000)));
        // A signal sent sooner could strike before the program had turned its dumps off.
        QTRY_VERIFY2_WITH_TIMEOUT(log.contains(startedWhen), qPrintable(log.right(900)), 60000);
        ::kill(pid_t(program.processId()), SIGQUIT);
        QVERIFY(program.waitForFinished(scaledTimeout(60000)));
        // SIGQUIT ends a process with a core dump by default, and QProcess reports that as a
        // crash; a normal exit would mean that no dump was ever due.
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        const QStringList cores = QDir(cwd.path()).entryList({QStringLiteral("core*")}, QDir::Files);
        QCOMPARE(!cores.isEmpty(), allowDumps);
    }
};

TESSAVON_TEST_MAIN(CoreDumpTest)
#include "core_dump_test.moc"
