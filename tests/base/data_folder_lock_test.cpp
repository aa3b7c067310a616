// A main window holds its data folder: no other start can take the same stores, whatever is
// done to the files in it meanwhile.
#include "support/test_support.h"
#include "base/data_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Whether another start could lock `folder` now (a lock of its own open of the folder).
bool anotherStartCouldLock(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

} // namespace

class DataFolderLockTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        unlockDataFolderForMainWindow();
        qunsetenv("TESSAVON_DATA_DIR");
    }

    // Fault: the lock was on a file in the folder; deleting that file, or planting a link
    // under its name, let a second main window open on the same stores.
    void theFolderStaysHeldWhateverIsDoneInIt_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << QString();
        QTest::newRow("a lock file deleted") << QStringLiteral("delete");
        QTest::newRow("a link planted under the lock file's name") << QStringLiteral("link");
    }
    void theFolderStaysHeldWhateverIsDoneInIt()
    {
        QFETCH(QString, change);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = home.path() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(folder));
        const QString lockFile = folder + QStringLiteral("/main-window.lock");
        if (change == QLatin1String("link"))
            QVERIFY(QFile::link(home.path() + QStringLiteral("/elsewhere"), lockFile));
        qputenv("TESSAVON_DATA_DIR", folder.toUtf8());
        QCOMPARE(lockDataFolderForMainWindow(), MainWindowLock::taken);
        if (change == QLatin1String("delete"))
            QFile::remove(lockFile);
        QVERIFY(!anotherStartCouldLock(folder));
        unlockDataFolderForMainWindow();
        QVERIFY(anotherStartCouldLock(folder));
    }

    // The same stores reached through a link to the folder are the same folder.
    void aFolderReachedThroughALinkIsTheSameFolder()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = home.path() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::link(folder, home.path() + QStringLiteral("/alias")));
        qputenv("TESSAVON_DATA_DIR", (home.path() + QStringLiteral("/alias")).toUtf8());
        QCOMPARE(lockDataFolderForMainWindow(), MainWindowLock::taken);
        QVERIFY(!anotherStartCouldLock(folder));
    }
};

TESSAVON_TEST_MAIN(DataFolderLockTest)
#include "data_folder_lock_test.moc"
