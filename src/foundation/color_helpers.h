#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <optional>

// A stable colour for a text: the low 24 bits of its 31-multiplier hash with bit 15 cleared,
// under the given alpha.
QColor str2color(const QString &text, int alpha = 255);

// The colour of an address-book tag: a named palette colour when the name is one, else a
// colour picked by the name, preferring one not yet in use.
QColor str2color2(const QString &name, const QList<QRgb> &used = {});

// A filter that paints every drawn pixel of a vector icon in one colour, keeping its shape
// and coverage.
struct ColorFilter {
    QColor color;
    QPixmap apply(const QPixmap &source) const;
};
std::optional<ColorFilter> svgColor(const std::optional<QColor> &color);

// Disabled text: the title text colour at 60 % opacity; none for enabled controls.
std::optional<QColor> disabledTextColor(bool enabled);
