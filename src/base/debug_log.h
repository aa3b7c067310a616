#pragma once

#include <QLoggingCategory>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// One line of the program's debug log. Secrets never go here. Control characters in it (text
// from outside: links, server answers, names) are written escaped, so that the line stays one
// line and no escape sequence reaches the terminal that shows the log.
void debugPrint(const QString &line);

// Log lines that someone outside the program can cause as often as they like (a process of the
// same user churning connections on the single-instance socket): of each kind, the first
// `burst` lines in an interval are written, the others only counted; once the interval has
// passed, one line tells how many were left out. The kinds are a few fixed texts.
class RateLimitedLog {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;
    explicit RateLimitedLog(int burst = 10, std::chrono::milliseconds interval = std::chrono::minutes(1), Clock clock = {});

    // Writes `line` (debugPrint) unless this interval's lines of `kind` are used up; `kind` is
    // the line without its changing parts, and names it in the count. Whether it was written.
    bool print(const QString &kind, const QString &line);
    bool print(const QString &line) { return print(line, line); }
    // Writes the count of every kind whose interval with lines left out has passed (or of
    // every kind with lines left out, at the end).
    enum class Flush { passed, all };
    void flush(Flush which = Flush::passed);
    // When the next count is due (flush then writes it); none while nothing is left out.
    std::optional<TimePoint> nextCount() const;

    void setLimit(int burst, std::chrono::milliseconds interval);

private:
    struct Kind {
        TimePoint start;
        int written = 0;
        qint64 leftOut = 0;
    };
    void writeCount(const QString &kind, Kind &state);

    int _burst;
    std::chrono::milliseconds _interval;
    Clock _clock;
    std::map<QString, Kind> _kinds;
};
