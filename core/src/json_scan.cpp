/*
 * Walks JSON text in place and hands each member or element to a callback as views into the
 * caller's bytes, without building a document. The skip functions take an offset and return the
 * one just past what they skipped; forEachItem strings them together and checks the punctuation
 * between items. Values are only measured, not validated, so a callback has to check what it gets.
 * Keys and strings arrive with their quotes, ready for keyIs and stringText, and the views last
 * only as long as the text.
 */
#include "json_scan.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <cstring>

namespace tvcore::jsonscan {

namespace {

// These four are the only characters JSON allows between tokens; isspace would also take a
// vertical tab or form feed.
bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// May return text.size(), so callers compare the result with the size before reading there.
qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isJsonSpace(text.at(at)))
        ++at;
    return at;
}

// at must be the opening quote. In "a\"b" the quote at 3 follows one backslash and is passed over,
// the one at 5 follows none, and the result is 6.
qsizetype skipString(QByteArrayView text, qsizetype at)
{
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    for (const char *p = begin + at + 1; p < end;) {
        const char *const stop = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
        if (!stop)
            return -1;
        // A quote counts unless an odd number of backslashes stands before it.
        qsizetype backslashes = 0;
        // Stopping at p loses nothing: on later rounds the byte before p is a quote, which ends a
        // run of backslashes anyway.
        for (const char *b = stop - 1; b >= p && *b == '\\'; --b)
            ++backslashes;
        if (backslashes % 2 == 0)
            return stop - begin + 1;
        p = stop + 1;
    }
    return -1;
}

// at must be the first byte of the value. From 0, 12,3 gives 2 and [1,"]"] gives 7, since the
// bracket inside the string isn't counted. Depth counts both bracket kinds together, without
// comparing an opening one with its closing one.
qsizetype skipValue(QByteArrayView text, qsizetype at)
{
    // One pass over the bytes, strings skipped in place: the scenario's and the stored peers'
    // values are megabytes of short strings, and a call per string cost most of the time.
    const char *const data = text.data();
    const char *const end = data + text.size();
    const char *p = data + at;
    int depth = 0;
    while (p < end) {
        const char c = *p;
        if (c == '"') {
            ++p;
            for (;;) {
                while (p < end && *p != '"' && *p != '\\')
                    ++p;
                if (p == end)
                    return -1;
                if (*p == '"')
                    break;
                if (end - p < 2)
                    return -1;
                p += 2; // a backslash and the character it escapes
            }
            ++p;
            if (depth == 0)
                return p - data;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // This bracket closes the list or object around the value, so it is left for the
            // caller. If it is the first byte, the result equals at, which forEachItem takes as a
            // missing value.
            if (depth == 0)
                return p - data;
            if (--depth == 0)
                return p - data + 1;
        } else if (depth == 0 && (c == ',' || isJsonSpace(c))) {
            return p - data;
        }
        ++p;
    }
    // A bare number or word may end with the text; an open bracket may not.
    return depth == 0 ? p - data : -1;
}

namespace {

// The members or elements of the object or list that is the whole of `text`.
bool forEachItem(QByteArrayView text, bool object, const std::function<bool(QByteArrayView, QByteArrayView)> &item, const char **why)
{
    // Lets each check return its failure in one expression; why is left untouched on success.
    const auto broken = [why](const char *reason) {
        if (why)
            *why = reason;
        return false;
    };
    const char open = object ? '{' : '[';
    const char close = object ? '}' : ']';
    qsizetype at = skipSpace(text, 0);
    if (at >= text.size() || text.at(at) != open)
        return broken(object ? "it does not begin with an object" : "it does not begin with a list");
    at = skipSpace(text, at + 1);
    bool first = true;
    while (true) {
        if (at >= text.size())
            return broken("it breaks off");
        // Tested before the comma, so an empty list passes. [1,] doesn't: after the comma,
        // skipValue stops at once on the bracket and the value counts as broken off.
        if (text.at(at) == close)
            return skipSpace(text, at + 1) == text.size() || broken("there is more after it");
        if (!first) {
            if (text.at(at) != ',')
                return broken("a comma is missing");
            at = skipSpace(text, at + 1);
        }
        first = false;
        QByteArrayView key;
        if (object) {
            if (at >= text.size() || text.at(at) != '"')
                return broken("a key is not a string");
            const qsizetype keyEnd = skipString(text, at);
            if (keyEnd < 0)
                return broken("a key breaks off");
            key = text.sliced(at, keyEnd - at);
            at = skipSpace(text, keyEnd);
            if (at >= text.size() || text.at(at) != ':')
                return broken("a colon is missing");
            at = skipSpace(text, at + 1);
        }
        const qsizetype end = skipValue(text, at);
        if (end < 0 || end == at)
            return broken("a value breaks off");
        // A callback that returns false ends the walk early, which is not an error. The rest of
        // the text is then unchecked, so true doesn't prove that all of it is well formed.
        if (!item(key, text.sliced(at, end - at)))
            return true;
        at = skipSpace(text, end);
    }
}

} // namespace

// A key that occurs twice is reported twice, in the order of the text.
bool forEachMember(QByteArrayView text, const std::function<bool(QByteArrayView, QByteArrayView)> &member, const char **why)
{
    return forEachItem(text, true, member, why);
}

// Gives no reason for a failure, only false.
bool forEachElement(QByteArrayView text, const std::function<bool(QByteArrayView)> &element)
{
    return forEachItem(
        text, false, [&element](QByteArrayView, QByteArrayView value) { return element(value); }, nullptr);
}

std::optional<QString> stringText(QByteArrayView token)
{
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
        return std::nullopt;
    const QByteArrayView inside = token.sliced(1, token.size() - 2);
    bool plain = true;
    // Without escapes or control characters the bytes are already the text, and the parser below
    // isn't needed.
    for (const char c : inside)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            plain = false;
            break;
        }
    if (plain)
        return QString::fromUtf8(inside);
    // A QJsonDocument holds an object or a list, so the string is wrapped in a list of one to be
    // parsed. A bad escape makes the parse fail and the result is nullopt.
    QByteArray wrapped;
    wrapped.append('[').append(token).append(']');
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped);
    if (!doc.isArray() || doc.array().size() != 1 || !doc.array().at(0).isString())
        return std::nullopt;
    return doc.array().at(0).toString();
}

bool keyIs(QByteArrayView token, QLatin1StringView name)
{
    if (token.size() == name.size() + 2 && token.sliced(1, name.size()) == QByteArrayView(name.data(), name.size()))
        return true;
    if (!token.contains('\\'))
        return false;
    const std::optional<QString> text = stringText(token);
    return text && *text == name;
}

} // namespace tvcore::jsonscan
