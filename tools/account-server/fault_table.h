#pragma once

#include <QJsonObject>
#include <QString>
#include <mutex>
#include <optional>
#include <vector>

// Answers that tests ask the server to give instead of the real one: a status and body, a
// delay, or a dropped connection. Each rule matches a method and a path and is used a given
// number of times (0: until cleared).
struct Fault {
    QString method; // empty: any
    QString path;
    std::optional<int> status;
    QString body;
    QString contentType = QStringLiteral("application/json");
    int delayMs = 0;
    bool drop = false;
    int times = 0;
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
