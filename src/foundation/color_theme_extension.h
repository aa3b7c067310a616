#pragma once

#include <QColor>

// The colours of the program's own views that the standard palette has no role for; one set
// per theme. Custom-painted widgets read them through MyTheme::color().
struct ColorThemeExtension {
    QColor windowBorder;          // frame of the desktop windows
    QColor comboBorder;           // border of an enabled combo box
    QColor toolbarBorder;         // border of the remote toolbar
    QColor highlight;             // selected row of the device-group lists
    QColor dragIndicator;         // drag handle of the remote toolbar
    QColor shadow;                // shadow of the remote toolbar
    QColor errorBannerBackground; // background of the error banner
    QColor meBadge;               // the "Me" badge of the group list
    QColor toastBackground;       // toast bubbles
    QColor toastText;             // toast text
    QColor divider;               // dividers of the remote toolbar

    static const ColorThemeExtension &light();
    static const ColorThemeExtension &dark();

    // Field by field linear interpolation towards other (none: this set unchanged).
    ColorThemeExtension lerp(const ColorThemeExtension *other, double t) const;

    bool operator==(const ColorThemeExtension &) const = default;
};

// Linear interpolation of two colours, channel by channel (alpha included).
QColor lerpColor(const QColor &from, const QColor &to, double t);
