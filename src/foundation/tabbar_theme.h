#pragma once

#include <QColor>

// The tab bar's colours; one set per theme, read through MyTheme::tabbar().
struct TabbarTheme {
    QColor tabIconSelectedColor;
    QColor tabIconUnselectedColor;
    QColor labelSelectedColor;
    QColor labelUnselectedColor;
    QColor closeIconSelectedColor;
    QColor closeIconUnselectedColor;
    QColor tabDividerColor;
    QColor captionHoverColor;
    QColor closeButtonHoverColor;
    QColor selectedTabBackgroundColor;

    static const TabbarTheme &light();
    static const TabbarTheme &dark();

    // Colour by colour linear interpolation towards other (none: this set unchanged).
    TabbarTheme lerp(const TabbarTheme *other, double t) const;

    bool operator==(const TabbarTheme &) const = default;
};
