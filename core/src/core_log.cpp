/*
 * Keeps the newest 5000 log lines in memory for reading back as one text and passes each line on
 * to the logging category, with one mutex over the list.
 */
#include "core_log.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

Q_LOGGING_CATEGORY(lcCore, "tessavon.core")

namespace tvcore {
namespace {
QMutex g_mutex;
QStringList g_lines;
constexpr qsizetype kMaxLines = 5000;
} // namespace

void coreLog(const QString &line)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines << line;
        if (g_lines.size() > kMaxLines)
            g_lines.remove(0, g_lines.size() - kMaxLines);
    }
    // Outside the lock, so a message handler that calls coreLog itself does not deadlock.
    qCInfo(lcCore).noquote() << line;
}

QString coreLogText()
{
    QMutexLocker lock(&g_mutex);
    return g_lines.join(u'\n');
}

void clearCoreLog()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}
} // namespace tvcore
