#include "foundation/text_format.h"

#include <algorithm>

QString readableFileSize(double size)
{
    constexpr double kb = 1024;
    constexpr double mb = kb * 1024;
    constexpr double gb = mb * 1024;
    if (size < kb)
        return QString::number(size, 'f', 2) + QStringLiteral(" B");
    if (size < mb)
        return QString::number(size / kb, 'f', 2) + QStringLiteral(" KB");
    if (size < gb)
        return QString::number(size / mb, 'f', 2) + QStringLiteral(" MB");
    return QString::number(size / gb, 'f', 2) + QStringLiteral(" GB");
}

QString formatDurationToTime(std::chrono::milliseconds duration)
{
    const qint64 total = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(total / 3600) + u':' + two((total / 60) % 60) + u':' + two(total % 60);
}

QString toCapitalized(const QString &text)
{
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

QString visibleBidiControls(const QString &text)
{
    auto isControl = [](char16_t c) {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    };
    if (std::none_of(text.cbegin(), text.cend(), [&](QChar c) { return isControl(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        if (isControl(c.unicode()))
            out += QStringLiteral("[U+%1]").arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
        else
            out += c;
    }
    return out;
}

namespace {

// A character that shows nothing of itself or changes the text around it: the format
// characters (direction controls, zero-width spaces and joiners, the byte order mark, the soft
// hyphen) and the line and paragraph separators.
bool isInvisible(QChar c)
{
    const QChar::Category cat = c.category();
    return cat == QChar::Other_Format || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

bool isControlChar(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

} // namespace

QString visibleControls(const QString &text)
{
    // The blanks at the end, which show nothing.
    qsizetype trailing = text.size();
    while (trailing > 0 && text.at(trailing - 1).isSpace())
        --trailing;
    const bool plain =
        trailing == text.size() && std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'\\' || isControlChar(c) || isInvisible(c); });
    if (plain)
        return text;
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u == u'\\') {
            out += QLatin1String("\\\\");
        } else if (u == u'\n') {
            out += QLatin1String("\\n");
        } else if (u == u'\r') {
            out += QLatin1String("\\r");
        } else if (u == u'\t') {
            out += QLatin1String("\\t");
        } else if (u <= 0xFF && (isControlChar(c) || (i >= trailing && u < 0x80))) {
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        } else if (isInvisible(c) || i >= trailing) {
            out += QLatin1String("\\u") + QString::number(uint(u), 16).toUpper().rightJustified(4, u'0');
        } else {
            out += c;
        }
    }
    return out;
}

QString nonBreaking(const QString &text)
{
    QString result = text;
    result.replace(QChar(0x20), QChar(0xA0));
    return result;
}
