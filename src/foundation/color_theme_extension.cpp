/*
 * Holds the light and dark colour sets and blends between sets. Each set is a function-local
 * static, built on first use and then shared by reference, while a blend returns a new value and
 * leaves both inputs untouched.
 */
#include "foundation/color_theme_extension.h"

#include <cmath>

namespace {
// Keeps the alpha byte, which the plain QColor(QRgb) constructor ignores; 0x42000000 would
// otherwise turn into opaque black.
QColor extensionArgb(QRgb value)
{
    return QColor::fromRgba(value);
}
} // namespace

QColor lerpColor(const QColor &from, const QColor &to, double t)
{
    // Rounds to the nearest step: 0 to 255 at t = 0.5 gives 127.5, hence 128. Nothing clamps t, so
    // callers keep it within 0 to 1; a channel outside 0 to 255 makes the QColor invalid.
    const auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()), mix(from.alpha(), to.alpha()));
}

const ColorThemeExtension &ColorThemeExtension::light()
{
    // The values are matched to the fields by position. A field added or moved in the struct needs
    // the same change here, in dark() and in lerp(), since every field has the same type and the
    // compiler cannot notice a swap.
    static const ColorThemeExtension set{extensionArgb(0xFFCCCCCC), extensionArgb(0xFFBBBBBB), extensionArgb(0x42000000), extensionArgb(0xFFE5E5E5),
                                         extensionArgb(0xFF424242), extensionArgb(0xFF000000), extensionArgb(0xFFFDEEEB), extensionArgb(0xFF4CAF50),
                                         extensionArgb(0x99000000), extensionArgb(0xFFFFFFFF), extensionArgb(0x61000000)};
    return set;
}

const ColorThemeExtension &ColorThemeExtension::dark()
{
    static const ColorThemeExtension set{extensionArgb(0xFF555555), extensionArgb(0xFFE5E5E5), extensionArgb(0x3DFFFFFF), extensionArgb(0xFF3F3F3F),
                                         extensionArgb(0xFF9E9E9E), extensionArgb(0xFF9E9E9E), extensionArgb(0xFF470F2D), extensionArgb(0xFF69F0AE),
                                         extensionArgb(0xE6FFFFFF), extensionArgb(0xFF000000), extensionArgb(0x62FFFFFF)};
    return set;
}

ColorThemeExtension ColorThemeExtension::lerp(const ColorThemeExtension *other, double t) const
{
    if (!other)
        return *this;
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
