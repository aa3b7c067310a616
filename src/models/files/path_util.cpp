#include "models/files/path_util.h"

#include "foundation/text_format.h"
#include "base/control_characters.h"

#include <algorithm>

namespace {

QStringList components(const QString &path, int from, bool isWindows)
{
    QStringList out;
    QString cur;
    for (int i = from; i < path.size(); ++i) {
        if (PathUtil::isSeparator(path.at(i), isWindows)) {
            if (!cur.isEmpty())
                out << cur;
            cur.clear();
        } else {
            cur += path.at(i);
        }
    }
    if (!cur.isEmpty())
        out << cur;
    return out;
}

} // namespace

int PathUtil::rootLength(const QString &path, bool isWindows)
{
    if (!isWindows)
        return path.startsWith(QLatin1Char('/')) ? 1 : 0;
    // Network share: \\server\share\ (the root includes the share).
    if (path.size() >= 2 && isSeparator(path[0], true) && isSeparator(path[1], true)) {
        int i = 2;
        int parts = 0;
        while (i < path.size() && parts < 2) {
            while (i < path.size() && !isSeparator(path[i], true))
                ++i;
            ++parts;
            if (i < path.size())
                ++i; // the separator after the part
        }
        return i;
    }
    // Drive: C: or C:\ .
    if (path.size() >= 2 && path[1] == QLatin1Char(':') && path[0].isLetter())
        return path.size() >= 3 && isSeparator(path[2], true) ? 3 : 2;
    return !path.isEmpty() && isSeparator(path.at(0), true) ? 1 : 0;
}

QString PathUtil::join(const QString &a, const QString &b, bool isWindows)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    if (isSeparator(a.back(), isWindows))
        return a + b;
    return a + (isWindows ? QLatin1Char('\\') : QLatin1Char('/')) + b;
}

QString PathUtil::dirname(const QString &path, bool isWindows)
{
    const int root = rootLength(path, isWindows);
    int end = path.size();
    while (end > root && isSeparator(path.at(end - 1), isWindows))
        --end;
    if (end <= root)
        return root > 0 ? path.left(root) : QStringLiteral(".");
    int i = end;
    while (i > root && !isSeparator(path.at(i - 1), isWindows))
        --i;
    // i is just past the last separator before the last component (or the root's end).
    int cut = i;
    while (cut > root && isSeparator(path.at(cut - 1), isWindows))
        --cut;
    if (cut <= root)
        return root > 0 ? path.left(root) : QStringLiteral(".");
    return path.left(cut);
}

QStringList PathUtil::split(const QString &path, bool isWindows)
{
    const int root = rootLength(path, isWindows);
    QStringList out;
    if (root > 0)
        out << path.left(root);
    out << components(path, root, isWindows);
    return out;
}

bool PathUtil::validName(const QString &name, bool isWindows)
{
    if (name.isEmpty())
        return false;
    if (isWindows) {
        for (QChar c : QStringLiteral("<>:\"/\\|?*"))
            if (name.contains(c))
                return false;
        return true;
    }
    return !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

namespace {

// A mark, or a vowel or final consonant of a Korean syllable written in its parts: what joins
// the character before it.
bool isMark(char32_t c)
{
    if (c >= 0x1160 && c <= 0x11FF)
        return true;
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

// A name spelled in another form than the composed one (an "é" written as "e" and U+0301, as
// some systems write names; an Angstrom sign for "Å") shows what composing would change as
// \uXXXX, so that it does not look like the composed name beside it. A composed name shows as
// it is, also with the marks that stay apart when composed (the vowel signs of many scripts).
QString markUncomposed(const QString &text)
{
    if (text.normalized(QString::NormalizationForm_C) == text)
        return text;
    const QList<uint> points = text.toUcs4();
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < points.size();) {
        // A character and the marks after it.
        qsizetype end = i + 1;
        while (end < points.size() && isMark(char32_t(points[end])))
            ++end;
        const QString cluster = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), end - i);
        if (cluster.normalized(QString::NormalizationForm_C) == cluster) {
            out += cluster;
        } else {
            const QString first = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 1);
            out += first.normalized(QString::NormalizationForm_C) == first ? first : codeEscape(char32_t(points[i]), HexDigits::upper);
            for (qsizetype k = i + 1; k < end; ++k)
                out += codeEscape(char32_t(points[k]), HexDigits::upper);
        }
        i = end;
    }
    return out;
}

} // namespace

QString PathUtil::displayText(const QString &text)
{
    // The one escaping of shown text first (a backslash doubled), then the raw bytes: their
    // "\xNN" cannot be taken for a name that spells it.
    const QString escaped = markUncomposed(visibleControls(text));
    auto raw = [](QChar c) { return c.unicode() >= 0xEF80 && c.unicode() <= 0xEFFF; };
    if (std::none_of(escaped.cbegin(), escaped.cend(), raw))
        return escaped;
    QString out;
    out.reserve(escaped.size() + 16);
    for (QChar c : escaped) {
        if (raw(c))
            out += QStringLiteral("\\x%1").arg(unsigned(0x80 + (c.unicode() - 0xEF80)), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString PathUtil::displayPath(const QString &path, bool isWindows)
{
    // Name by name: the separators stay as they are, what a name holds is escaped.
    QString out;
    out.reserve(path.size() + 8);
    qsizetype from = 0;
    for (qsizetype i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path.at(i), isWindows))
            continue;
        out += displayText(path.mid(from, i - from));
        if (i < path.size())
            out += path.at(i);
        from = i + 1;
    }
    return out;
}

QString PathUtil::textOfNameBytes(QByteArrayView bytes)
{
    constexpr char16_t kRawFirst = 0xEF80;
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *const end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            out += QLatin1Char(char(*p++));
            continue;
        }
        // The length of a valid sequence here, and its character.
        const unsigned char b = *p;
        int len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        if (len > 0 && end - p >= len) {
            for (int i = 1; i < len && len > 0; ++i) {
                if ((p[i] & 0xC0) != 0x80)
                    len = 0;
                else
                    cp = (cp << 6) | (p[i] & 0x3F);
            }
        } else {
            len = 0;
        }
        const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
        if (len > 0 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            len = 0;
        if (len > 0 && !(cp >= 0xEF80 && cp <= 0xEFFF)) {
            if (cp >= 0x10000) {
                out += QChar(QChar::highSurrogate(cp));
                out += QChar(QChar::lowSurrogate(cp));
            } else {
                out += QChar(char16_t(cp));
            }
            p += len;
            continue;
        }
        const int n = len > 0 ? len : 1;
        for (int i = 0; i < n; ++i)
            out += QChar(char16_t(kRawFirst + (p[i] - 0x80)));
        p += n;
    }
    return out;
}

QByteArray PathUtil::nameBytesOfText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !(text[i].unicode() >= 0xEF80 && text[i].unicode() <= 0xEFFF))
            continue;
        out += QStringView(text).mid(from, i - from).toUtf8();
        if (i < text.size())
            out += char(0x80 + (text[i].unicode() - 0xEF80));
        from = i + 1;
    }
    return out;
}

std::optional<QString> PathUtil::textOfLocalUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // The path's own bytes: a name that is not UTF-8 stays percent-encoded in the URL.
    return textOfNameBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QUrl PathUtil::localUrlOfText(const QString &path)
{
    return QUrl::fromEncoded("file://" + nameBytesOfText(path).toPercentEncoding("/"), QUrl::StrictMode);
}

bool PathUtil::isSafeName(const QString &name, bool isWindows)
{
    return validName(name, isWindows) && name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QChar(0));
}

bool PathUtil::isSafeRelative(const QString &relative, bool isWindows)
{
    if (relative.isEmpty() || rootLength(relative, isWindows) > 0 || relative.contains(QChar(0)))
        return false;
    if (isWindows && relative.contains(QLatin1Char(':')))
        return false;
    QString cur;
    for (int i = 0; i <= relative.size(); ++i) {
        if (i == relative.size() || isSeparator(relative.at(i), isWindows)) {
            if (cur.isEmpty() || cur == QLatin1String(".") || cur == QLatin1String(".."))
                return false;
            cur.clear();
        } else {
            cur += relative.at(i);
        }
    }
    return true;
}

std::optional<QString> PathUtil::getOtherSidePath(const QString &mainRootPath, const QString &path, bool isWindows, const QString &otherRootPath,
                                                  bool otherIsWindows)
{
    const QStringList base = split(mainRootPath, isWindows);
    const QStringList full = split(path, isWindows);
    if (full.size() <= base.size())
        return std::nullopt;
    const Qt::CaseSensitivity cs = isWindows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int i = 0; i < base.size(); ++i) {
        QString a = base[i], b = full[i];
        if (isWindows && i == 0) {
            a.replace(QLatin1Char('/'), QLatin1Char('\\'));
            b.replace(QLatin1Char('/'), QLatin1Char('\\'));
        }
        if (a.compare(b, cs) != 0)
            return std::nullopt;
    }
    QString out = otherRootPath;
    for (int i = base.size(); i < full.size(); ++i) {
        if (!isSafeName(full[i], otherIsWindows))
            return std::nullopt;
        out = join(out, full[i], otherIsWindows);
    }
    return out;
}
