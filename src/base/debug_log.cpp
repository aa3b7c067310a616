/*
 * Writes escaped lines to the log and holds back repeated ones with a counter per kind. A print
 * starts or renews its kind's interval, while a flush only writes counts. No timer runs here, so a
 * count waits for a flush or for the kind's next print after the interval.
 */
#include "base/debug_log.h"
#include "base/control_characters.h"

#include <utility>

Q_LOGGING_CATEGORY(lcApp, "tessavon")

void debugPrint(const QString &line)
{
    qCDebug(lcApp).noquote() << escapeControlCharacters(line);
}

RateLimitedLog::RateLimitedLog(int burst, std::chrono::milliseconds interval, Clock clock)
    : _burst(burst), _interval(interval), _clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
{
}

// Intervals already running change too, as their end is worked out from the start at each check.
void RateLimitedLog::setLimit(int burst, std::chrono::milliseconds interval)
{
    _burst = burst;
    _interval = interval;
}

bool RateLimitedLog::print(const QString &kind, const QString &line)
{
    const TimePoint now = _clock();
    auto [it, added] = _kinds.try_emplace(kind, Kind{now, 0, 0});
    Kind &state = it->second;
    // With a burst of 10, 25 lines in one interval give 10 written and 15 counted; the next line
    // after it writes that 15 before the reset clears it.
    if (now - state.start >= _interval) {
        writeCount(kind, state);
        state = Kind{now, 0, 0};
    }
    if (state.written < _burst) {
        ++state.written;
        debugPrint(line);
        return true;
    }
    ++state.leftOut;
    return false;
}

void RateLimitedLog::flush(Flush which)
{
    const TimePoint now = _clock();
    // The start and the written lines stay, so a kind flushed early gets no new burst.
    for (auto &[kind, state] : _kinds)
        if (which == Flush::all || now - state.start >= _interval)
            writeCount(kind, state);
}

std::optional<RateLimitedLog::TimePoint> RateLimitedLog::nextCount() const
{
    std::optional<TimePoint> next;
    for (const auto &[kind, state] : _kinds)
        if (state.leftOut > 0 && (!next || state.start + _interval < *next))
            next = state.start + _interval;
    return next;
}

void RateLimitedLog::writeCount(const QString &kind, Kind &state)
{
    if (state.leftOut > 0)
        debugPrint(QStringLiteral("%1 (%2 more times in %3 s, not written one by one)")
                       .arg(kind)
                       .arg(state.leftOut)
                       .arg(std::chrono::duration<double>(_interval).count()));
    state.leftOut = 0;
}
