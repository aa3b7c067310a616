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

QString visibleControls(const QString &text)
{
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; };
    if (std::none_of(text.cbegin(), text.cend(), isControl))
        return visibleBidiControls(text);
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        if (!isControl(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
            break;
        }
    }
    return visibleBidiControls(out);
}

QString nonBreaking(const QString &text)
{
    QString result = text;
    result.replace(QChar(0x20), QChar(0xA0));
    return result;
}
