/*
 * Supplies the interface's extra colours as two fixed sets, light and dark, and blends between
 * sets. Each set is built on first use and shared by reference afterwards. A blend works field by
 * field through lerpColor and returns a new set, so the shared ones stay unchanged.
 */
#include "common/color_theme_extension.h"

#include <cmath>

namespace {
QColor argb(QRgb value)
{
    // fromRgba keeps the top byte as alpha, which QColor's plain QRgb constructor ignores:
    // 0x42000000 stays black with alpha 66.
    return QColor::fromRgba(value);
}
} // namespace

QColor lerpColor(const QColor &from, const QColor &to, double t)
{
    // Rounds to the nearest step: 0xCC to 0x55 at t = 0.5 is 204 - 59.5 = 144.5, giving 145. Keep
    // t within 0 to 1; beyond it a component can leave 0 to 255, and QColor is then invalid.
    const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()),
                  mix(from.alpha(), to.alpha()));
}

const ColorThemeExtension &ColorThemeExtension::light()
{
    static const ColorThemeExtension set{argb(0xFFCCCCCC), argb(0xFFBBBBBB), argb(0x42000000), argb(0xFFE5E5E5),
                                         argb(0xFF424242), argb(0xFF000000), argb(0xFFFDEEEB), argb(0xFF4CAF50),
                                         argb(0x99000000), argb(0xFFFFFFFF), argb(0x61000000)};
    return set;
}

const ColorThemeExtension &ColorThemeExtension::dark()
{
    static const ColorThemeExtension set{argb(0xFF555555), argb(0xFFE5E5E5), argb(0x3DFFFFFF), argb(0xFF3F3F3F),
                                         argb(0xFF9E9E9E), argb(0xFF9E9E9E), argb(0xFF470F2D), argb(0xFF69F0AE),
                                         argb(0xE6FFFFFF), argb(0xFF000000), argb(0x62FFFFFF)};
    return set;
}

ColorThemeExtension ColorThemeExtension::lerp(const ColorThemeExtension *other, double t) const
{
    if (!other)
        return *this;
    // The values are positional and all of one type, so a swapped pair would compile unnoticed.
    return {lerpColor(windowBorder, other->windowBorder, t),
            lerpColor(comboBorder, other->comboBorder, t),
            lerpColor(toolbarBorder, other->toolbarBorder, t),
            lerpColor(highlight, other->highlight, t),
            lerpColor(dragIndicator, other->dragIndicator, t),
            lerpColor(shadow, other->shadow, t),
            lerpColor(errorBannerBackground, other->errorBannerBackground, t),
            lerpColor(meBadge, other->meBadge, t),
            lerpColor(toastBackground, other->toastBackground, t),
            lerpColor(toastText, other->toastText, t),
            lerpColor(divider, other->divider, t)};
}
