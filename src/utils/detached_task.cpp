#include "utils/detached_task.h"

namespace detached_task_detail {

QString nameOf(const QString &what, const std::source_location &where)
{
    if (!what.isEmpty())
        return what;
    QString file = QString::fromUtf8(where.file_name());
    // From the source tree's own folder on (src/..., tests/...), not the build machine's path.
    for (const auto *root : {"/src/", "/tests/"}) {
        const qsizetype at = file.lastIndexOf(QLatin1String(root));
        if (at >= 0) {
            file = file.mid(at + 1);
            break;
        }
    }
    return QStringLiteral("the task started at %1:%2").arg(file).arg(where.line());
}

} // namespace detached_task_detail
