#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <variant>

struct TessavonObject;

// A message object of the bridge runtime as the interface sees it: what the native core
// posts to a port or returns from a synchronous call, copied out of the core's memory.
class WireValue {
public:
    using List = QList<WireValue>;
    // A text kept as the UTF-8 bytes the core wrote, for a receiver that reads it as such
    // (a load event of a hundred thousand peers is some 28 MB: its UTF-16 copy took twice that
    // and most of a second to make).
    struct Utf8Text {
        QByteArray bytes;
        friend bool operator==(const Utf8Text &, const Utf8Text &) = default;
    };
    using Storage = std::variant<std::monostate, bool, int64_t, double, QString, List, QByteArray, QList<int32_t>, Utf8Text>;

    WireValue() = default;
    WireValue(std::nullptr_t) {}
    WireValue(bool b) : _v(b) {}
    WireValue(int v) : _v(int64_t(v)) {}
    WireValue(int64_t v) : _v(v) {}
    WireValue(double d) : _v(d) {}
    WireValue(const char *s) : _v(QString::fromUtf8(s)) {}
    WireValue(QString s) : _v(std::move(s)) {}
    WireValue(List l) : _v(std::move(l)) {}
    WireValue(QByteArray b) : _v(std::move(b)) {}
    WireValue(QList<int32_t> l) : _v(std::move(l)) {}
    WireValue(Utf8Text t) : _v(std::move(t)) {}

    // How the texts of a native message object are copied: as QString, or as their UTF-8 bytes.
    enum class Texts { Utf16, Utf8 };
    // Deep copy of a native message object; a null pointer is a null value.
    static WireValue fromObject(const TessavonObject *object, Texts texts = Texts::Utf16);

    bool isNull() const { return std::holds_alternative<std::monostate>(_v); }
    bool isBool() const { return std::holds_alternative<bool>(_v); }
    bool isInt() const { return std::holds_alternative<int64_t>(_v); }
    bool isDouble() const { return std::holds_alternative<double>(_v); }
    bool isString() const { return std::holds_alternative<QString>(_v); }
    bool isList() const { return std::holds_alternative<List>(_v); }
    bool isBytes() const { return std::holds_alternative<QByteArray>(_v); }
    bool isInt32List() const { return std::holds_alternative<QList<int32_t>>(_v); }
    // A text kept as UTF-8 (isString() is false for it).
    bool isUtf8Text() const { return std::holds_alternative<Utf8Text>(_v); }

    bool toBool() const { return std::get<bool>(_v); }
    int64_t toInt() const { return std::get<int64_t>(_v); }
    double toDouble() const { return std::get<double>(_v); }
    const QString &toString() const { return std::get<QString>(_v); }
    const List &toList() const { return std::get<List>(_v); }
    const QByteArray &toBytes() const { return std::get<QByteArray>(_v); }
    const QList<int32_t> &toInt32List() const { return std::get<QList<int32_t>>(_v); }
    const QByteArray &toUtf8Text() const { return std::get<Utf8Text>(_v).bytes; }

    // The number of elements of a list value, 0 for anything else.
    qsizetype size() const { return isList() ? toList().size() : 0; }
    // Element i of a list value, or null when there is none.
    WireValue at(qsizetype i) const;

    // Text form for diagnostics: lists as "[a, b]", texts as they are, null as "null".
    QString text() const;

    const Storage &storage() const { return _v; }
    friend bool operator==(const WireValue &a, const WireValue &b) { return a._v == b._v; }

private:
    Storage _v;
};
