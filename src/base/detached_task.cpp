#include "base/detached_task.h"

#include <QDir>

namespace detached_task_detail {

QString sourcePath(QStringView file, QStringView root)
{
    if (!root.isEmpty() && file.startsWith(root)) {
        QStringView rest = file.mid(root.size());
        while (rest.startsWith(u'/'))
            rest = rest.mid(1);
        if (!rest.isEmpty() && (root.endsWith(u'/') || file.at(root.size()) == u'/'))
            return rest.toString();
    }
    return file.toString();
}

QString nameOf(const QString &what, const char *file, int line)
{
    if (!what.isEmpty())
        return what;
    // The build names the source tree's folder: the place is told from there on (src/...,
    // tests/...), whatever the folders above it are called. A compiler that was handed a
    // relative path gives it relative to the build's folder.
    static const QString root = QStringLiteral(TESSAVON_SOURCE_ROOT);
    QString path = QString::fromUtf8(file);
    if (QDir::isRelativePath(path))
        path = QDir::cleanPath(QStringLiteral(TESSAVON_BUILD_ROOT) + u'/' + path);
    return QStringLiteral("the task started at %1:%2").arg(sourcePath(path, root)).arg(line);
}

} // namespace detached_task_detail
