#include "installer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace tvcore::installer {

namespace {

QString coreLibraryFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&installInto), &info) && info.dli_fname)
        return QFile::decodeName(info.dli_fname);
    return {};
}

QString copyInto(const QDir &dir, const QString &source, const QString &fixedName)
{
    if (source.isEmpty() || !QFileInfo(source).isFile())
        return QStringLiteral("nothing to install for %1").arg(fixedName);
    const QString target = dir.filePath(fixedName);
    const QFileInfo existing(target);
    if (existing.isSymLink() || existing.exists()) {
        if (existing.isDir() && !existing.isSymLink())
            return QStringLiteral("%1 is a folder").arg(fixedName);
        if (!QFile::remove(target))
            return QStringLiteral("cannot replace %1").arg(fixedName);
    }
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    if (!QFile::copy(source, temp))
        return QStringLiteral("cannot copy %1").arg(fixedName);
    QFile::setPermissions(temp, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                    | QFile::ReadOther | QFile::ExeOther);
    if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        return QStringLiteral("cannot place %1").arg(fixedName);
    }
    return {};
}

} // namespace

QString installInto(const QString &folder)
{
    const QString path = folder.trimmed();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QStringLiteral("The installation folder must be an absolute path");
    const QStringList parts = QDir::fromNativeSeparators(path).split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral(".")))
        return QStringLiteral("The installation folder must not contain \".\" or \"..\"");
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("The installation folder must not be a link");
    if (info.exists() && !info.isDir())
        return QStringLiteral("The installation path is a file");
    if (!QDir().mkpath(path))
        return QStringLiteral("Cannot create the installation folder");
    const QDir dir(path);
    QString error = copyInto(dir, QCoreApplication::applicationFilePath(), QStringLiteral("tessavon-desktop"));
    if (error.isEmpty())
        error = copyInto(dir, coreLibraryFile(), QStringLiteral("libtessavon.so"));
    // The interface itself is a library beside the program (found through its $ORIGIN path).
    const QString ui = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libtessavon_ui.so"));
    if (error.isEmpty() && QFileInfo(ui).isFile())
        error = copyInto(dir, ui, QStringLiteral("libtessavon_ui.so"));
    return error;
}

} // namespace tvcore::installer
