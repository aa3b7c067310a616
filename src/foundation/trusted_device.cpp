/*
 * Turns the core's JSON list of trusted devices into records and computes the days each has left.
 * get() awaits the text and parseList() reads and sorts it, calling fromJson() for each entry.
 * fromJson() reports a bad record by throwing; parseList() catches that, so its callers get a
 * shorter list instead of an exception.
 */
#include "foundation/trusted_device.h"

#include "foundation/window_context.h"
#include "base/consts.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/task.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {
QJsonValue required(const QJsonObject &json, const char *key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    // An explicit null is treated like an absent key.
    if (value.isUndefined() || value.isNull())
        throw std::invalid_argument(std::string("missing ") + key);
    return value;
}

QString deviceText(const QJsonObject &json, const char *key)
{
    const QJsonValue value = required(json, key);
    if (!value.isString())
        throw std::invalid_argument(std::string(key) + " is not a text");
    return value.toString();
}
} // namespace

TrustedDevice TrustedDevice::fromJson(const QJsonObject &json)
{
    TrustedDevice device;
    const QJsonValue hwid = required(json, "hwid");
    if (!hwid.isArray())
        throw std::invalid_argument("hwid is not a list");
    for (const QJsonValue &byte : hwid.toArray()) {
        // JSON numbers are read as doubles, so a whole number is recognised by having no fraction:
        // 3.0 passes, 3.5 throws.
        if (!byte.isDouble() || byte.toDouble() != std::trunc(byte.toDouble()))
            throw std::invalid_argument("hwid holds a value that is not an integer");
        // Keeps the low eight bits, so 255 and -1 both become the byte 0xFF.
        device.hwid.append(char(byte.toInteger() & 0xFF));
    }
    const QJsonValue time = required(json, "time");
    if (!time.isDouble() || time.toDouble() != std::trunc(time.toDouble()))
        throw std::invalid_argument("time is not an integer");
    device.time = time.toInteger();
    device.id = deviceText(json, "id");
    device.name = deviceText(json, "name");
    device.platform = deviceText(json, "platform");
    return device;
}

QList<TrustedDevice> TrustedDevice::parseList(const QString &json)
{
    QList<TrustedDevice> devices;
    if (!json.isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        // Malformed JSON, or JSON that is not an array, gives an empty list without a log entry.
        if (doc.isArray()) {
            // The try surrounds the whole loop: with a bad second record of three, only the first
            // is kept.
            try {
                for (const QJsonValue &item : doc.array()) {
                    if (!item.isObject())
                        throw std::invalid_argument("a trusted device is not an object");
                    devices.append(fromJson(item.toObject()));
                }
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("Failed to read trusted devices: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    // Runs after a failed read too, so a partial list is also ordered. Being stable, it keeps the
    // core's order for equal times.
    std::stable_sort(devices.begin(), devices.end(), [](const TrustedDevice &a, const TrustedDevice &b) { return a.time > b.time; });
    return devices;
}

Task<QList<TrustedDevice>> TrustedDevice::get(WindowContext &context)
{
    const QString json = co_await context.coreBridge().binding().mainGetTrustedDevices();
    co_return parseList(json);
}

QString TrustedDevice::daysRemaining() const
{
    return daysRemaining(QDateTime::currentMSecsSinceEpoch());
}

QString TrustedDevice::daysRemaining(int64_t nowMs) const
{
    // Negative only once the validity period has fully passed; at exactly zero the rounding below
    // gives "0" as well.
    const int64_t left = time + kTrustedDeviceValidityMs - nowMs;
    if (left < 0)
        return QStringLiteral("0");
    // Rounds to the nearest day: 36 hours left is 1.5 and shows "2", while less than 12 hours
    // shows "0" before the trust has expired.
    return QString::number(std::llround(double(left) / 86400000.0));
}
