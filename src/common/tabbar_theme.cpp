/*
 * Holds the two fixed colour sets of the tab bar and blends one set into another. light() and
 * dark() hand out shared sets by reference, while lerp() builds a new set by value, so blending
 * leaves both of its inputs as they were.
 */
#include "common/tabbar_theme.h"

#include "common/color_theme_extension.h"

namespace {
QColor argb(QRgb value)
{
    // Keeps the alpha byte, which the plain QRgb constructor of QColor drops: 0x8AFFFFFF stays
    // white at alpha 138 of 255.
    return QColor::fromRgba(value);
}
} // namespace

const TabbarTheme &TabbarTheme::light()
{
    // Built on the first call and kept until the program ends. The colours go by position, in the
    // order lerp() lists them.
    static const TabbarTheme set{argb(0xFF0071FF), argb(0xFFA2CBF1), argb(0xFF000000), argb(0xFF707070), argb(0xFF1A1A1A),
                                 argb(0xFF606060), argb(0xFFEEEEEE), argb(0x8AFFFFFF), argb(0xFFFFFFFF), argb(0x8AFFFFFF)};
    return set;
}

const TabbarTheme &TabbarTheme::dark()
{
    static const TabbarTheme set{argb(0xFF0071FF), argb(0xFF1E4162), argb(0xFFFFFFFF), argb(0xFFC0C0C0), argb(0xFFC0C0C0),
                                 argb(0xFFFFFFFF), argb(0xFF404040), argb(0x42000000), argb(0xFF000000), argb(0x42000000)};
    return set;
}

TabbarTheme TabbarTheme::lerp(const TabbarTheme *other, double t) const
{
    // Without a second set the result is a plain copy, whatever t is.
    if (!other)
        return *this;
    return {lerpColor(tabIconSelectedColor, other->tabIconSelectedColor, t),
            lerpColor(tabIconUnselectedColor, other->tabIconUnselectedColor, t),
            lerpColor(labelSelectedColor, other->labelSelectedColor, t),
            lerpColor(labelUnselectedColor, other->labelUnselectedColor, t),
            lerpColor(closeIconSelectedColor, other->closeIconSelectedColor, t),
            lerpColor(closeIconUnselectedColor, other->closeIconUnselectedColor, t),
            lerpColor(tabDividerColor, other->tabDividerColor, t),
            lerpColor(captionHoverColor, other->captionHoverColor, t),
            lerpColor(closeButtonHoverColor, other->closeButtonHoverColor, t),
            lerpColor(selectedTabBackgroundColor, other->selectedTabBackgroundColor, t)};
}
