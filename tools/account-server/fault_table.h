#pragma once

#include <QJsonObject>
#include <QString>
#include <mutex>
#include <optional>
#include <vector>

// Answers that tests ask the server to give instead of the real one: a status and body, a
// delay, a dropped connection, or a hostile answer. Each rule matches a method and a path and
// is used a given number of times (0: until cleared).
//
// Hostile answers ("mode"), each bounded in size and time so that the server stops by itself:
//   "endless_chunked"  1 MiB chunks without end (up to `size` bytes, default 4 GiB, or 120 s);
//   "huge"             `size` bytes (default 1 GiB) of JSON-looking text, with a Content-Length
//                      unless "length" is false (then the end is the connection's close);
//   "gzip_bomb"        `size` zero bytes (default 1 GiB) packed with gzip, sent with
//                      "Content-Encoding: gzip" whether asked for or not;
//   "trickle"          one byte every `interval_ms` (default 2000), up to `size` bytes
//                      (default 1800);
//   "pages"            a page of a paged list: {"total": `total` (JSON text, default 1e12),
//                      "data": [`count` records (default 100)]}, each record new to every
//                      request unless "repeat" is true ({"id", "guid", "name", "user_name"},
//                      so that it reads as a device, a user, a group, a book or a peer).
//   "redirect_loop"    302 with "Location" naming the same path, every time (give "times": 0).
struct Fault {
    QString method; // empty: any
    QString path;
    std::optional<int> status;
    QString body;
    QString contentType = QStringLiteral("application/json");
    int delayMs = 0;
    bool drop = false;
    int times = 0;
    QString mode;
    qint64 size = 0; // 0: the mode's default
    bool withLength = true;
    int intervalMs = 2000;
    QString total = QStringLiteral("1e12");
    int count = 100;
    bool repeat = false;
};

class FaultTable {
public:
    void add(const Fault &fault);
    void clear();
    // The rule for this request, counted as used.
    std::optional<Fault> take(const QString &method, const QString &path);

    static std::optional<Fault> fromJson(const QJsonObject &o);

private:
    std::mutex _mutex;
    std::vector<Fault> _faults;
};
