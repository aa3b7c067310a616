#pragma once

// How QCOMPARE prints the standard library's values that QtTest leaves unprinted, so that a failed
// comparison says what differed. The program's own values: support/printable.h. Every test
// program takes this header first (through test_timeouts.h): a specialisation below must come
// before QtTest prints a value of its type.

#include <QByteArray>
#include <QMetaType>
#include <QtTest/qtestcase.h>
#include <QByteArrayList>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <optional>
#include <type_traits>

// An optional value: "std::nullopt", or the value as QCOMPARE prints it. QtTest has no printing of
// its own for std::optional (a failure printed nothing). QtTest finds this template by the value
// type's namespace: for types of no namespace (QString, QRect, the program's own), directly.
template <typename T>
char *toString(const std::optional<T> &value)
{
    if (!value)
        return qstrdup("std::nullopt");
    using QTest::toString;
    char *inner = nullptr;
    if constexpr (std::is_same_v<T, bool>)
        inner = qstrdup(*value ? "true" : "false"); // QtTest prints a bool as 1 or 0
    else
        inner = toString(*value);
    const QByteArray out = "std::optional(" + QByteArray(inner ? inner : "<not printable>") + ')';
    delete[] inner;
    return qstrdup(out.constData());
}

// A type by its name ("QByteArray"); QtTest has no printing for it.
inline char *toString(const QMetaType &type)
{
    return qstrdup(type.isValid() ? type.name() : "QMetaType()");
}

// Optionals of built-in types have no namespace to be found by: QtTest's own template, specialised.
namespace QTest {
template <>
inline char *toString(const std::optional<int> &value)
{
    return ::toString(value);
}
template <>
inline char *toString(const std::optional<bool> &value)
{
    return ::toString(value);
}
template <>
inline char *toString(const std::optional<double> &value)
{
    return ::toString(value);
}
template <>
inline char *toString(const std::nullopt_t &)
{
    return qstrdup("std::nullopt");
}
// A moment of the steady clock, in milliseconds since its start (the machine's boot).
template <>
inline char *toString(const std::chrono::steady_clock::time_point &moment)
{
    const auto ms = std::chrono::duration<double, std::milli>(moment.time_since_epoch()).count();
    return qstrdup(("steady_clock " + QByteArray::number(ms, 'f', 3) + " ms").constData());
}
template <>
inline char *toString(const std::optional<std::chrono::steady_clock::time_point> &value)
{
    return ::toString(value);
}
} // namespace QTest

// An enumeration that is no Q_ENUM printed by its names ("HandOff::taken"), where QtTest prints
// only its number: TESSAVON_PRINTABLE_ENUM(SingleInstance::HandOff, taken, nobody, ...) names
// its values. A value not named prints as "HandOff(7)".
template <typename Enum>
char *printableEnum(const char *type, const char *names, const Enum *values, std::size_t count, Enum value)
{
    QByteArray typeName(type);
    typeName = typeName.mid(typeName.lastIndexOf(':') + 1);
    const QByteArrayList spelled = QByteArray(names).split(',');
    for (std::size_t i = 0; i < count; ++i)
        if (values[i] == value && qsizetype(i) < spelled.size())
            return qstrdup((typeName + "::" + spelled.at(qsizetype(i)).trimmed()).constData());
    return qstrdup((typeName + '(' + QByteArray::number(qlonglong(std::underlying_type_t<Enum>(value))) + ')').constData());
}

#define TESSAVON_PRINTABLE_ENUM(Type, ...)                                                                                                           \
    inline char *toString(Type value)                                                                                                                \
    {                                                                                                                                                \
        using enum Type;                                                                                                                             \
        const Type values[] = {__VA_ARGS__};                                                                                                         \
        return printableEnum(#Type, #__VA_ARGS__, values, std::size(values), value);                                                                 \
    }
