/*
 * Copies the core's message objects into values that own their data, and reads or prints those
 * values. fromObject() walks the native object recursively and picks the variant alternative from
 * its type tag. at() and text() then work on the copy alone, so the native object may be gone by
 * then.
 */
#include "wire_value.h"

#include "tessavon_wire.h"

#include "base/large_buffer.h"

#include <QStringList>
#include <cstring>

namespace {

// The core's text as UTF-8 bytes of our own (the core keeps its own).
QByteArray copyOf(const char *text)
{
    // A null pointer counts as an empty text, and the early return keeps it away from memcpy.
    const size_t size = text ? std::strlen(text) : 0;
    if (size == 0)
        return QByteArray("");
    QByteArray copy = largeBuffer(qsizetype(size));
    std::memcpy(copy.data(), text, size);
    return copy;
}

} // namespace

// An object of an unknown type becomes a null value, as a null pointer does, so the caller sees no
// error here.
WireValue WireValue::fromObject(const TessavonObject *o, Texts texts)
{
    if (!o)
        return {};
    switch (o->type) {
    case TESSAVON_OBJECT_BOOL:
        return WireValue(bool(o->value.as_bool));
    case TESSAVON_OBJECT_INT32:
        return WireValue(int64_t(o->value.as_int32));
    case TESSAVON_OBJECT_INT64:
        return WireValue(int64_t(o->value.as_int64));
    case TESSAVON_OBJECT_DOUBLE:
        return WireValue(o->value.as_double);
    case TESSAVON_OBJECT_STRING:
        if (texts == Texts::Utf8)
            return WireValue(Utf8Text{copyOf(o->value.as_string)});
        return WireValue(QString::fromUtf8(o->value.as_string ? o->value.as_string : ""));
    case TESSAVON_OBJECT_ARRAY: {
        List list;
        const auto n = o->value.as_array.length;
        list.reserve(n > 0 ? n : 0);
        // The texts choice goes down to nested elements too. A length of zero or less skips the
        // loop and gives an empty list, not a null value.
        for (intptr_t i = 0; i < n; ++i)
            list.append(fromObject(o->value.as_array.values[i], texts));
        return WireValue(std::move(list));
    }
    case TESSAVON_OBJECT_UINT8_ARRAY: {
        const auto n = o->value.as_uint8_array.length;
        // The result is still a bytes value, so isBytes() is true and isNull() is false.
        if (n <= 0 || !o->value.as_uint8_array.values)
            return WireValue(QByteArray());
        return WireValue(QByteArray(reinterpret_cast<const char *>(o->value.as_uint8_array.values), qsizetype(n)));
    }
    case TESSAVON_OBJECT_INT32_ARRAY: {
        QList<int32_t> list;
        const auto n = o->value.as_int32_array.length;
        // The pointer is tested in the loop condition, so a null one gives an empty list whatever
        // the length says.
        for (intptr_t i = 0; i < n && o->value.as_int32_array.values; ++i)
            list.append(o->value.as_int32_array.values[i]);
        return WireValue(std::move(list));
    }
    case TESSAVON_OBJECT_NULL:
    default:
        return {};
    }
}

// Safe to call before isList(), but a missing element and a null element look the same to the
// caller.
WireValue WireValue::at(qsizetype i) const
{
    if (!isList() || i < 0 || i >= toList().size())
        return {};
    return toList().at(i);
}

QString WireValue::text() const
{
    return std::visit(
        [](const auto &v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return QStringLiteral("null");
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? QStringLiteral("true") : QStringLiteral("false");
            } else if constexpr (std::is_same_v<T, int64_t>) {
                return QString::number(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // Six significant digits by default: 1234567.0 prints as 1.23457e+06.
                return QString::number(v);
            } else if constexpr (std::is_same_v<T, QString>) {
                return v;
            } else if constexpr (std::is_same_v<T, Utf8Text>) {
                return QString::fromUtf8(v.bytes);
            } else if constexpr (std::is_same_v<T, List>) {
                QStringList parts;
                // Nested lists recurse, so a list of 1 and a list of 2 and null prints as [1, [2,
                // null]].
                for (const auto &e : v)
                    parts << e.text();
                return u'[' + parts.join(QStringLiteral(", ")) + u']';
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                QStringList parts;
                // The cast keeps bytes above 127 positive where char is signed: 0xFF prints as
                // 255, not -1.
                for (const char c : v)
                    parts << QString::number(uint8_t(c));
                return u'[' + parts.join(QStringLiteral(", ")) + u']';
            } else {
                // What is left here is QList<int32_t>; an alternative added to Storage needs its
                // own branch above.
                QStringList parts;
                for (const int32_t n : v)
                    parts << QString::number(n);
                return u'[' + parts.join(QStringLiteral(", ")) + u']';
            }
        },
        _v);
}
