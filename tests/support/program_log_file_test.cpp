// The file of a program run's whole log: everything that came, not only the end a failure's
// message quotes; named after the test; gone again after a test that passed.
#include "support/program_process.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class ProgramLogFileTest : public QObject {
    Q_OBJECT
    QTemporaryDir _folder;

private slots:
    void initTestCase()
    {
        QVERIFY(_folder.isValid());
        qputenv("TESSAVON_TEST_LOG_DIR", QFile::encodeName(_folder.path()));
    }
    void cleanupTestCase() { qunsetenv("TESSAVON_TEST_LOG_DIR"); }

    void theWholeLogIsWrittenAsItComes_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << 1;
        QTest::newRow("far more than a message quotes") << 2000;
    }
    void theWholeLogIsWrittenAsItComes()
    {
        QFETCH(int, lines);
        QByteArray written;
        {
            journey::ProgramLogFile log;
            for (int i = 0; i < lines; ++i) {
                const QByteArray line = "line " + QByteArray::number(i) + " of the program's log\n";
                log.append(line);
                written += line;
            }
            const QStringList files = QDir(_folder.path()).entryList(QDir::Files);
            QCOMPARE(files.size(), 1);
            // Named after the test, its function and its row (in what a file name holds).
            QVERIFY2(files.first().startsWith(QStringLiteral("ProgramLogFileTest.theWholeLogIsWrittenAsItComes.")), qPrintable(files.first()));
            QVERIFY2(!files.first().contains(u' '), qPrintable(files.first()));
            QFile file(QDir(_folder.path()).filePath(files.first()));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), written);
        }
        // The test passed so far: nothing is left behind.
        QCOMPARE(QDir(_folder.path()).entryList(QDir::Files), QStringList());
    }
};

TESSAVON_TEST_MAIN(ProgramLogFileTest)
#include "program_log_file_test.moc"
