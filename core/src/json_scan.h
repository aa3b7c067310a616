#pragma once

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <functional>
#include <optional>

// Walking JSON text without parsing it: where each member of an object or element of a list
// lies. Only the nesting and the strings are followed; a value itself is checked when it is
// parsed. For scenario files of many megabytes of which a caller wants a few values.
namespace tvcore::jsonscan {

qsizetype skipSpace(QByteArrayView text, qsizetype at);
// The end of the string that starts at `at` (a quote), or -1.
qsizetype skipString(QByteArrayView text, qsizetype at);
// The end of the value that starts at `at`, or -1 when the text breaks off.
qsizetype skipValue(QByteArrayView text, qsizetype at);

// Calls `member` with each key (the string as written, quotes included) and value text of the
// object that is the whole of `text`, until it returns false. False, with the reason, when the
// text is not an object in form.
bool forEachMember(QByteArrayView text, const std::function<bool(QByteArrayView key, QByteArrayView value)> &member, const char **why = nullptr);
// The same for each element of a list.
bool forEachElement(QByteArrayView text, const std::function<bool(QByteArrayView value)> &element);

// A string as written (quotes included) as text; none when it is not a valid string.
std::optional<QString> stringText(QByteArrayView token);
// Whether a key as written is the name.
bool keyIs(QByteArrayView token, QLatin1StringView name);

} // namespace tvcore::jsonscan
