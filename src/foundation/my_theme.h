#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QObject>
#include <QPalette>
#include <QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "foundation/color_theme_extension.h"
#include "foundation/tabbar_theme.h"
#include "foundation/theme_mode.h"
#include "base/task.h"

class QObject;
class WindowContext;
struct WindowServices;

// One of the two looks: the standard palette roles, the values the style sheet is made of,
// and the program's own colour sets.
struct ThemeData {
    bool dark = false;
    QColor background; // window and dialog background
    QColor card;       // cards, filled fields, outlined buttons
    QColor hover;      // hover background
    QColor hint;       // hint and placeholder text
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor schemeBackground, onBackground;
    QColor text; // body and title text
    QColor tabLabel;
    QColor labelLarge;
    QColor dialogBorder;
    QColor inputFill;
    QColor filledButton, filledButtonText, filledButtonDisabledText, filledButtonDisabledBackground;
    QColor outlinedButton, outlinedButtonText, outlinedButtonBorder;
    QColor textButtonText;
    QColor menuBarBackground;
    QColor popupBackground, popupBorder;
    QColor scrollThumb, scrollThumbHover, scrollThumbDragged;
    QColor dialogMask; // the layer under an overlay dialog
    ColorThemeExtension color;
    TabbarTheme tabbar;

    QPalette palette() const;
    QString styleSheet() const;
};

// Process-wide notice of theme changes: the palette and style sheet are the application's,
// so every window repaints at once; custom-painted widgets also listen to themeChanged().
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    static ThemeNotifier &instance();
signals:
    void themeChanged(bool dark);
    // The theme the user chose is stored (after themeChanged, which comes before the store).
    void themeStored();

private:
    ThemeNotifier() = default;
};

class MyTheme {
public:
    static const ThemeData &lightTheme();
    static const ThemeData &darkTheme();
    // The look applied to the application now.
    static const ThemeData &current();
    static bool isDark();

    // The program's colour sets of the current look (the asking view is not needed: the look is
    // the application's).
    static const ColorThemeExtension &color(const QObject *context = nullptr);
    static const TabbarTheme &tabbar(const QObject *context = nullptr);

    static QMargins dialogTitlePadding() { return {24, 24, 24, 0}; }
    static QMargins dialogContentPadding(bool actions = true) { return {24, 24, 24, actions ? 20 : 24}; }
    static QMargins dialogActionsPadding() { return {24, 0, 24, 20}; }
    static QMargins dialogButtonPadding() { return {24, 0, 0, 0}; }
    static constexpr int tooltipWaitMs = 1500;

    // A colour as a style-sheet value, alpha included: "rgba(r, g, b, a)".
    static QString css(const QColor &color);

    // Title large 19, title small 14, body 14, body small 12 (pixel sizes).
    static QFont font(int pixelSize, int weight = QFont::Normal);

    // The stored preference (local option "theme"): "light", "dark", otherwise system.
    static ThemeMode getThemeModePreference(WindowContext &context);
    // The preference resolved against the operating system: never system.
    static ThemeMode currentThemeMode(WindowContext &context);
    static ThemeMode resolve(ThemeMode mode);
    // Whether the operating system asks for a dark look: the desktop's colour-scheme
    // preference where it states one, else judged once from the platform's palette.
    static bool systemIsDark();
    // Main window: while the preference is the system's, a change of the desktop's colour
    // scheme switches every window's look and tells the core (the other processes follow).
    static void followSystemColorScheme(WindowContext &context);

    // Applies a look to the application: palette, style sheet, font and tooltip delay; every
    // open window repaints. Emits ThemeNotifier::themeChanged. The look is the application's,
    // one for every window of the process; `services` put it into effect for the widgets
    // (WindowServices::look): without them `apply` only chooses the colours.
    static void apply(const WindowServices &services, ThemeMode mode);

    // Switches the look; the main window also stores the choice and tells the core, which
    // tells the other windows.
    static Task<void> changeDarkMode(WindowContext &context, ThemeMode mode);

private:
    static bool &darkFlag();
};
