// Version texts as comparable numbers: "1.2.10" > "1.2.9"; a missing part counts as 0 and
// anything after a '-' (a build suffix) is ignored.
#include "dispatch.h"

#include <QStringList>

namespace tvcore {
namespace {

qint64 versionNumber(const QString &text)
{
    const QStringList parts = text.section(QLatin1Char('-'), 0, 0).split(QLatin1Char('.'));
    qint64 n = 0;
    for (int i = 0; i < 4; ++i) {
        qint64 part = 0;
        if (i < parts.size()) {
            bool ok = false;
            part = parts[i].trimmed().toLongLong(&ok);
            if (!ok || part < 0)
                part = 0;
        }
        n = n * 100000 + qMin<qint64>(part, 99999);
    }
    return n;
}

const bool registered = registerHandlers({
    {"version_to_number", [](const Call &c, Reply r) { r.ok(versionNumber(c.args.str("v"))); }},
});

} // namespace
} // namespace tvcore
