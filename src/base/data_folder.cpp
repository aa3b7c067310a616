#include "base/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// The descriptor that holds the lock, for the process's life.
int g_mainWindowLock = -1;
} // namespace

QString dataFolder()
{
    const QString fromEnv = qEnvironmentVariable("TESSAVON_DATA_DIR");
    const QString folder =
        !fromEnv.isEmpty() ? fromEnv : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tessavon");
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
}

MainWindowLock lockDataFolderForMainWindow()
{
    if (g_mainWindowLock >= 0)
        return MainWindowLock::taken;
    const QString folder = dataFolder();
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The folder itself is locked, not a file in it: a file could be deleted or replaced by a
    // link under a running main window, and the next start would find nothing held.
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return MainWindowLock::unavailable;
    int result;
    do
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? MainWindowLock::heldByAnother : MainWindowLock::unavailable;
    }
    g_mainWindowLock = fd;
    return MainWindowLock::taken;
}

void unlockDataFolderForMainWindow()
{
    if (g_mainWindowLock < 0)
        return;
    ::close(g_mainWindowLock);
    g_mainWindowLock = -1;
}
