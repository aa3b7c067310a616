/*
 * Derives colours from text, tints pixmaps and supplies the dimmed text colour. The text functions
 * depend only on their arguments, so a name keeps its colour as long as the list of used colours
 * is the same, while the disabled colour follows the theme current at the time of the call.
 */
#include "foundation/color_helpers.h"

#include "foundation/my_theme.h"

#include <QPainter>
#include <array>

QColor str2color(const QString &text, int alpha)
{
    uint32_t hash = 0;
    // Unsigned arithmetic wraps on overflow, which keeps long texts well defined. "ab" gives 97 *
    // 31 + 98 = 3105.
    for (const QChar unit : text)
        hash = hash * 31 + unit.unicode();
    // Bit 15 is the top bit of green, so green never exceeds 127. Only the low 8 bits of alpha
    // count: 256 would become 0.
    return QColor::fromRgba((uint32_t(alpha & 0xFF) << 24) | (hash & 0xFF7FFF));
}

QColor str2color2(const QString &name, const QList<QRgb> &used)
{
    struct Named {
        const char *name;
        QRgb value;
    };
    static constexpr std::array<Named, 12> palette{{{"red", 0xFFF44336},
                                                    {"green", 0xFF4CAF50},
                                                    {"blue", 0xFF2196F3},
                                                    {"orange", 0xFFFF9800},
                                                    {"purple", 0xFF9C27B0},
                                                    {"grey", 0xFF9E9E9E},
                                                    {"cyan", 0xFF00BCD4},
                                                    {"lime", 0xFFCDDC39},
                                                    {"teal", 0xFF009688},
                                                    {"pink", 0xFFF48FB1},
                                                    {"indigo", 0xFF3F51B5},
                                                    {"brown", 0xFF795548}}};
    const QString lower = name.toLower();
    for (const auto &entry : palette)
        if (lower == QLatin1String(entry.name))
            return QColor::fromRgba(entry.value);
    // Yellow is matched by name only; being outside the palette, it is never picked for another
    // name.
    if (lower == QLatin1String("yellow"))
        return QColor::fromRgba(0xFFFFEB3B);

    // The sum uses the name as typed, not the lower-cased copy, so case can change the pick. "ab"
    // sums to 195, and 195 % 12 = 3 selects orange; an empty name selects red.
    uint32_t sum = 0;
    for (const QChar unit : name)
        sum += unit.unicode();
    const QRgb candidate = palette[sum % palette.size()].value;
    if (!used.contains(candidate))
        return QColor::fromRgba(candidate);
    for (const auto &entry : palette)
        if (!used.contains(entry.value))
            return QColor::fromRgba(entry.value);
    // All twelve colours are in use, so the name's own pick is repeated.
    return QColor::fromRgba(candidate);
}

QPixmap ColorFilter::apply(const QPixmap &source) const
{
    QPixmap result(source.size());
    result.setDevicePixelRatio(source.devicePixelRatio());
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, source);
    // SourceIn replaces the colour but scales it by the alpha already drawn, which preserves soft
    // edges; it must be set after the icon is drawn.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), source.size()), color);
    return result;
}

std::optional<ColorFilter> svgColor(const std::optional<QColor> &color)
{
    if (!color)
        return std::nullopt;
    return ColorFilter{*color};
}

std::optional<QColor> disabledTextColor(bool enabled)
{
    if (enabled)
        return std::nullopt;
    QColor title = MyTheme::current().text;
    // Scales the theme's own alpha instead of replacing it: 0.5 would become 0.3.
    title.setAlphaF(title.alphaF() * 0.6);
    return title;
}
