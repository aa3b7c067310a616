#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

// A value of a JSON map read as one type, none when it is missing or of another type.
namespace jsonvalue {

inline std::optional<QString> text(const QJsonValue &v) { return v.isString() ? std::optional(v.toString()) : std::nullopt; }
inline std::optional<bool> boolean(const QJsonValue &v) { return v.isBool() ? std::optional(v.toBool()) : std::nullopt; }
inline std::optional<int> integer(const QJsonValue &v) { return v.isDouble() ? std::optional(v.toInt()) : std::nullopt; }

} // namespace jsonvalue
