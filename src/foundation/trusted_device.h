#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdint>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class WindowContext;

// A device trusted for two-factor login; it stays trusted for 90 days after it was trusted.
struct TrustedDevice {
    QByteArray hwid;  // identifies the device when devices are removed
    int64_t time = 0; // when it was trusted, milliseconds since the Unix epoch
    QString id;
    QString name;
    QString platform;

    // Throws std::invalid_argument when a key is missing or has the wrong type.
    static TrustedDevice fromJson(const QJsonObject &json);

    // The trusted devices, newest first; a record that cannot be read ends the list there
    // (logged), keeping those read before it.
    static Task<QList<TrustedDevice>> get(WindowContext &context);
    // The same from the core's JSON text.
    static QList<TrustedDevice> parseList(const QString &json);

    // Whole days of trust left ("0" once expired).
    QString daysRemaining() const;
    QString daysRemaining(int64_t nowMs) const;
};
