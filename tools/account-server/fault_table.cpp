/*
 * Keeps rules in the order added and hands out the first that fits a request, so a later rule for
 * the same method and path waits until the earlier one is used up. One mutex guards the list
 * against concurrent requests.
 */
#include "fault_table.h"

void FaultTable::add(const Fault &fault)
{
    std::lock_guard lock(_mutex);
    _faults.push_back(fault);
}

void FaultTable::clear()
{
    std::lock_guard lock(_mutex);
    _faults.clear();
}

std::optional<Fault> FaultTable::take(const QString &method, const QString &path)
{
    std::lock_guard lock(_mutex);
    for (auto it = _faults.begin(); it != _faults.end(); ++it) {
        if ((!it->method.isEmpty() && it->method.compare(method, Qt::CaseInsensitive) != 0) || it->path != path)
            continue;
        // Copied first, because the erase below invalidates the iterator.
        Fault found = *it;
        // With times 2, the first use leaves 1 and the second erases the rule; 0 is not counted
        // down and stays until clear().
        if (it->times > 0 && --it->times == 0)
            _faults.erase(it);
        return found;
    }
    return std::nullopt;
}

std::optional<Fault> FaultTable::fromJson(const QJsonObject &o)
{
    Fault f;
    f.path = o.value(QLatin1String("path")).toString();
    if (f.path.isEmpty())
        return std::nullopt;
    f.method = o.value(QLatin1String("method")).toString();
    // Stays unset without a number, so a rule can delay a request and still let the real answer
    // through.
    if (o.value(QLatin1String("status")).isDouble())
        f.status = o.value(QLatin1String("status")).toInt();
    f.body = o.value(QLatin1String("body")).toString();
    f.contentType = o.value(QLatin1String("content_type")).toString(f.contentType);
    f.delayMs = o.value(QLatin1String("delay_ms")).toInt();
    f.drop = o.value(QLatin1String("drop")).toBool();
    // Left out, it means one use, unlike the struct's own default of 0.
    f.times = o.value(QLatin1String("times")).toInt(1);
    f.mode = o.value(QLatin1String("mode")).toString();
    f.size = o.value(QLatin1String("size")).toInteger();
    f.withLength = o.value(QLatin1String("length")).toBool(true);
    f.intervalMs = o.value(QLatin1String("interval_ms")).toInt(2000);
    f.total = o.value(QLatin1String("total")).toString(f.total);
    f.count = o.value(QLatin1String("count")).toInt(f.count);
    f.repeat = o.value(QLatin1String("repeat")).toBool();
    return f;
}
