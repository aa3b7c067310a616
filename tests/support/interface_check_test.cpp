// A test program compiled against other headers of the interface than the library it loads
// (the library rebuilt, the program not) ends at its start, before any test runs, and says to
// rebuild it. The other library is played by a preloaded one that answers with another digest.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

class InterfaceCheckTest : public QObject {
    Q_OBJECT
private slots:
    void aProgramOfOtherHeadersEndsAtItsStart_data()
    {
        QTest::addColumn<QString>("preload");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("testsListed");
        QTest::newRow("the headers of the library it loads") << QString() << 0 << true;
        QTest::newRow("other headers") << QStringLiteral("libinterface_stamp_other.so") << 1 << false;
    }
    void aProgramOfOtherHeadersEndsAtItsStart()
    {
        QFETCH(QString, preload);
        QFETCH(int, exitCode);
        QFETCH(bool, testsListed);
#if defined(__SANITIZE_ADDRESS__)
        if (!preload.isEmpty())
            QSKIP("the address sanitizer's run-time must come first among the libraries: a preloaded library ends the program at its start");
#endif
        // This program itself, asked only to list its test functions.
        QStringList args;
#ifdef TESSAVON_GROUPED_TESTS
        args << QStringLiteral("interface_check_test");
#endif
        args << QStringLiteral("-functions");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!preload.isEmpty())
            env.insert(QStringLiteral("LD_PRELOAD"), QDir(QCoreApplication::applicationDirPath()).filePath(preload));
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationFilePath(), args);
        QVERIFY(program.waitForFinished(scaledTimeout(30000)));
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == exitCode, qPrintable(QStringLiteral("exit %1\n").arg(program.exitCode()) + out + err));
        QCOMPARE(out.contains(QStringLiteral("aProgramOfOtherHeadersEndsAtItsStart")), testsListed);
        QCOMPARE(err.contains(QStringLiteral("was compiled against other interface headers than the interface library it loads")), !testsListed);
        QCOMPARE(err.contains(QStringLiteral("rebuild it (scripts/build.sh ")), !testsListed);
    }
};

QTEST_GUILESS_MAIN(InterfaceCheckTest)
#include "interface_check_test.moc"
