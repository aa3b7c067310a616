#include "foundation/tabbar_theme.h"

#include "foundation/color_theme_extension.h"

namespace {
QColor tabArgb(QRgb value)
{
    return QColor::fromRgba(value);
}
} // namespace

const TabbarTheme &TabbarTheme::light()
{
    // The unselected icons in the muted blue of the dark look: the pale blue they had stood at
    // 1.5:1 on a card; this one stands at 3:1 or more on the page, a card and a hovered tab.
    static const TabbarTheme set{tabArgb(0xFF0071FF), tabArgb(0xFF4F82B3), tabArgb(0xFF000000), tabArgb(0xFF707070), tabArgb(0xFF1A1A1A),
                                 tabArgb(0xFF606060), tabArgb(0xFFEEEEEE), tabArgb(0x8AFFFFFF), tabArgb(0xFFFFFFFF), tabArgb(0x8AFFFFFF)};
    return set;
}

const TabbarTheme &TabbarTheme::dark()
{
    // The unselected icons in a muted light blue: the dark blue they had stood at 1.6:1
    // against the dark page; this one stands at 3:1 or more on the page, a card and a hovered tab.
    static const TabbarTheme set{tabArgb(0xFF0071FF), tabArgb(0xFF4F82B3), tabArgb(0xFFFFFFFF), tabArgb(0xFFC0C0C0), tabArgb(0xFFC0C0C0),
                                 tabArgb(0xFFFFFFFF), tabArgb(0xFF404040), tabArgb(0x42000000), tabArgb(0xFF000000), tabArgb(0x42000000)};
    return set;
}

TabbarTheme TabbarTheme::lerp(const TabbarTheme *other, double t) const
{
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
