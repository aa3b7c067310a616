/*
 * Builds the light and dark colour sets and turns the chosen one into what Qt draws with: a
 * QPalette for plain widgets and a style sheet for the finer shapes and states. One process-wide
 * dark flag picks the set that every colour lookup returns. A theme change goes through apply,
 * which resolves the mode, sets the flag, hands the current theme to the window services and
 * signals the change if they accept it. The platform's own palette has to be judged before the
 * program's look replaces it, so apply does that first.
 */
#include "foundation/my_theme.h"
#include "foundation/system_color_scheme.h"

#include "foundation/option_helpers.h"
#include "foundation/platform_image.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QGuiApplication>
#include <QPointer>

namespace {

// Takes 0xAARRGGBB and keeps the alpha, which QColor's own constructor from a QRgb would drop:
// argb(0x61000000) is black at alpha 97, not solid black.
QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// Alpha is written on the same 0 to 255 scale as the colours, so argb(0x61000000) becomes "rgba(0,
// 0, 0, 97)".
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

ThemeData makeLight()
{
    ThemeData t;
    t.dark = false;
    t.background = argb(0xFFFFFFFF);
    t.card = argb(0xFFEFEFF2);
    t.hover = argb(0xFFE0E0E0);
    // Hints, placeholders and the grey icons drawn in it (search): at least 3:1 on a card
    // (3.97:1), 4.5:1 on the page.
    t.hint = argb(0xFF767676);
    t.primary = argb(0xFF2196F3);
    t.onPrimary = argb(0xFFFFFFFF);
    t.secondary = argb(0xFF0071FF);
    t.onSecondary = argb(0xFF000000);
    t.error = argb(0xFFB00020);
    t.onError = argb(0xFFFFFFFF);
    t.surface = argb(0xFFFFFFFF);
    t.onSurface = argb(0xFF000000);
    t.schemeBackground = argb(0xFFEFEFF2);
    t.onBackground = argb(0xFF000000);
    // 0xDD is 221 of 255, about 87% black, so the text takes on a little of whatever lies under
    // it.
    t.text = argb(0xDD000000);
    t.tabLabel = argb(0xDD000000);
    // The accent at two thirds over the cards stood at 2.5:1; a darker accent, solid, reads
    // (5.1:1 on a card, 5.8:1 on the page) for the outlined buttons' text.
    t.labelLarge = argb(0xFF005FD6);
    t.dialogBorder = argb(0xFFEFEFF2);
    t.inputFill = argb(0xFFEFEFF2);
    t.filledButton = argb(0xFF0071FF);
    t.filledButtonText = argb(0xFFFFFFFF);
    // Disabled parts are black thinned by alpha: 0x61 is 97 of 255 (38%) for the text, 0x1F is 31
    // of 255 (12%) for the fill.
    t.filledButtonDisabledText = argb(0x61000000);
    t.filledButtonDisabledBackground = argb(0x1F000000);
    t.outlinedButton = argb(0xFFEFEFF2);
    t.outlinedButtonText = argb(0xDD000000);
    t.outlinedButtonBorder = argb(0x1F000000);
    t.textButtonText = argb(0xFF0071FF);
    t.menuBarBackground = argb(0xFFFFFFFF);
    t.popupBackground = argb(0xFFFFFFFF);
    t.popupBorder = argb(0xFFECECEC);
    t.scrollThumb = argb(0xFF9E9E9E);
    t.scrollThumbHover = argb(0xFF616161);
    t.scrollThumbDragged = argb(0xFF212121);
    t.dialogMask = argb(0x1F000000);
    t.color = ColorThemeExtension::light();
    t.tabbar = TabbarTheme::light();
    return t;
}

// Sets the same fields as makeLight. A new ThemeData field needs a value in both builders, or one
// of the looks is left with the field's default.
ThemeData makeDark()
{
    ThemeData t;
    t.dark = true;
    t.background = argb(0xFF18191E);
    t.card = argb(0xFF24252B);
    t.hover = argb(0xFF2D2E35);
    t.hint = argb(0x99FFFFFF);
    t.primary = argb(0xFF2196F3);
    t.onPrimary = argb(0xFF000000);
    t.secondary = argb(0xFF0071FF);
    t.onSecondary = argb(0xFF000000);
    t.error = argb(0xFFCF6679);
    t.onError = argb(0xFF000000);
    t.surface = argb(0xFF121212);
    t.onSurface = argb(0xFFFFFFFF);
    t.schemeBackground = argb(0xFF24252B);
    t.onBackground = argb(0xFFFFFFFF);
    t.text = argb(0xFFFFFFFF);
    t.tabLabel = argb(0xB3FFFFFF);
    // The accent at two thirds lets the dark cards through (2.3:1): a lighter accent that
    // reads (5.4:1 on a card) for the outlined buttons' text.
    t.labelLarge = argb(0xFF4D9BFF);
    t.dialogBorder = argb(0xFF24252B);
    t.inputFill = argb(0xFF24252B);
    t.filledButton = argb(0xFF0071FF);
    t.filledButtonText = argb(0xFFFFFFFF);
    t.filledButtonDisabledText = argb(0xB3FFFFFF);
    t.filledButtonDisabledBackground = argb(0x1AFFFFFF);
    t.outlinedButton = argb(0xFF24252B);
    t.outlinedButtonText = argb(0xB3FFFFFF);
    t.outlinedButtonBorder = argb(0x1FFFFFFF);
    t.textButtonText = argb(0xB3FFFFFF);
    t.menuBarBackground = argb(0xFF121212);
    t.popupBackground = argb(0xFF24252B);
    t.popupBorder = argb(0x3DFFFFFF);
    t.scrollThumb = argb(0xFF9E9E9E);
    t.scrollThumbHover = argb(0xFFE0E0E0);
    t.scrollThumbDragged = argb(0xFFF5F5F5);
    // 0x73 is 115 of 255, 45% black against 12% in the light theme: over a page this dark a thin
    // mask would hardly show.
    t.dialogMask = argb(0x73000000);
    t.color = ColorThemeExtension::dark();
    t.tabbar = TabbarTheme::dark();
    return t;
}

} // namespace

// Fills all three colour groups, since a role set for one group alone would leave the others with
// Qt's defaults. The groups differ only where a disabled widget must look faded: its texts and its
// selection.
QPalette ThemeData::palette() const
{
    QPalette p;
    const QColor disabledText = dark ? argb(0x61FFFFFF) : argb(0x61000000);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, background);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText : text);
        p.setColor(group, QPalette::Base, background);
        p.setColor(group, QPalette::AlternateBase, card);
        p.setColor(group, QPalette::Text, disabled ? disabledText : text);
        p.setColor(group, QPalette::Button, card);
        p.setColor(group, QPalette::ButtonText, disabled ? disabledText : text);
        p.setColor(group, QPalette::BrightText, error);
        // A selection in a disabled widget falls back to the hover grey, so the accent marks live
        // selections only.
        p.setColor(group, QPalette::Highlight, disabled ? hover : primary);
        p.setColor(group, QPalette::HighlightedText, disabled ? disabledText : argb(0xFFFFFFFF));
        p.setColor(group, QPalette::Link, primary);
        p.setColor(group, QPalette::LinkVisited, secondary);
        p.setColor(group, QPalette::PlaceholderText, hint);
        // Tips are a dark grey with white text in both themes: a white box over a dark window
        // glares.
        p.setColor(group, QPalette::ToolTipBase, dark ? argb(0xF0505259) : argb(0xE6616161));
        p.setColor(group, QPalette::ToolTipText, argb(0xFFFFFFFF));
        // The bevel roles run from light to dark around the button colour. In the dark theme
        // lighter(130) raises the hover colour's brightness by 30%, from 53 to about 69.
        p.setColor(group, QPalette::Light, dark ? hover.lighter(130) : argb(0xFFFFFFFF));
        p.setColor(group, QPalette::Midlight, hover);
        p.setColor(group, QPalette::Mid, dark ? argb(0xFF3A3B42) : argb(0xFFCCCCCC));
        p.setColor(group, QPalette::Dark, dark ? argb(0xFF0E0F12) : argb(0xFF9E9E9E));
        p.setColor(group, QPalette::Shadow, argb(0xFF000000));
    }
    return p;
}

// Builds the whole sheet from this theme's fields. Where two matching rules have equal weight, Qt
// lets the later one win, so the order of the rule calls below is part of the result.
QString ThemeData::styleSheet() const
{
    QString s;
    // Appends one "selector { body }" block to s. The body arrives with its colours already filled
    // in.
    const auto rule = [&s](const QString &selector, const QString &body) { s += selector + QStringLiteral(" { ") + body + QStringLiteral(" }\n"); };
    const QColor disabledText = dark ? argb(0x61FFFFFF) : argb(0x61000000);
    const QColor fieldBorder = dark ? argb(0x3DFFFFFF) : argb(0x3D000000);

    // The tip colours are read back from palette(), so the style sheet and the palette can't drift
    // apart.
    rule("QToolTip", QStringLiteral("background-color: %1; color: %2; border: none; border-radius: 4px; padding: 4px 8px;")
                         .arg(css(palette().color(QPalette::ToolTipBase)), css(palette().color(QPalette::ToolTipText))));

    // Buttons: outlined by default, filled and text buttons by their "tvButton" property.
    rule("QPushButton", QStringLiteral("background-color: %1; color: %2; border: %3; border-radius: 8px; padding: 6px 16px; min-height: 20px;")
                            .arg(css(outlinedButton), css(outlinedButtonText),
                                 dark ? QStringLiteral("0.5px solid ") + css(outlinedButtonBorder) : QStringLiteral("1px solid transparent")));
    rule("QPushButton:hover", QStringLiteral("background-color: %1;").arg(css(hover)));
    // A pressed button is normally hovered too and both rules weigh the same, so this one has to
    // come after the hover rule to show.
    rule("QPushButton:pressed", QStringLiteral("background-color: %1;").arg(css(hover.darker(110))));
    rule("QPushButton:focus", QStringLiteral("border: 1px solid %1;").arg(css(primary)));
    rule("QPushButton:disabled", QStringLiteral("color: %1;").arg(css(dark ? outlinedButtonText : disabledText)));
    // An attribute weighs as much as a state, so this later rule also beats the plain :hover,
    // :pressed, :focus and :disabled rules above; filled buttons therefore need their own set
    // below. Qt doesn't restyle a widget by itself when the property changes after it was
    // polished.
    rule("QPushButton[tvButton=\"filled\"]",
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %1;").arg(css(filledButton), css(filledButtonText)));
    // The border is recoloured with the fill, because the base rule draws it in the normal fill
    // colour and it would stay behind as a visible ring.
    rule("QPushButton[tvButton=\"filled\"]:hover", QStringLiteral("background-color: %1; border-color: %1;").arg(css(filledButton.lighter(112))));
    rule("QPushButton[tvButton=\"filled\"]:pressed", QStringLiteral("background-color: %1; border-color: %1;").arg(css(filledButton.darker(112))));
    // The fill is already a strong blue, so the focus ring is white or dark navy here instead of
    // the accent used on the outlined buttons.
    rule("QPushButton[tvButton=\"filled\"]:focus", QStringLiteral("border: 1px solid %1;").arg(css(dark ? argb(0xFFFFFFFF) : argb(0xFF003C8F))));
    rule("QPushButton[tvButton=\"filled\"]:disabled", QStringLiteral("background-color: %1; color: %2; border-color: transparent;")
                                                          .arg(css(filledButtonDisabledBackground), css(filledButtonDisabledText)));
    rule("QPushButton[tvButton=\"text\"]",
         QStringLiteral("background-color: transparent; color: %1; border: 1px solid transparent; border-radius: 18px;").arg(css(textButtonText)));
    rule("QPushButton[tvButton=\"text\"]:hover", QStringLiteral("background-color: %1;").arg(css(hover)));
    rule("QToolButton", QStringLiteral("background-color: transparent; border: none; border-radius: 6px; padding: 4px;"));
    rule("QToolButton:hover", QStringLiteral("background-color: %1;").arg(css(hover)));
    rule("QToolButton:pressed", QStringLiteral("background-color: %1;").arg(css(hover.darker(110))));

    // Input fields: dense, filled, outlined, corner radius 8.
    rule("QLineEdit, QPlainTextEdit, QTextEdit[tvField=\"true\"], QSpinBox, QDoubleSpinBox",
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 5px 8px; "
                        "selection-background-color: %4; selection-color: #ffffff;")
             .arg(css(inputFill), css(text), css(fieldBorder), css(primary)));
    rule("QLineEdit:focus, QPlainTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus", QStringLiteral("border: 1px solid %1;").arg(css(primary)));
    rule("QLineEdit:disabled, QPlainTextEdit:disabled", QStringLiteral("color: %1;").arg(css(disabledText)));
    // Weighs the same as the :focus rule and comes later, so a field in error keeps its error
    // border while the user types in it.
    rule("QLineEdit[tvError=\"true\"]", QStringLiteral("border: 1px solid %1;").arg(css(error)));

    rule("QComboBox", QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px 8px;")
                          .arg(css(inputFill), css(text), css(color.comboBorder)));
    rule("QComboBox:disabled", QStringLiteral("color: %1; border-color: #cccccc;").arg(css(disabledText)));
    rule("QComboBox::drop-down", QStringLiteral("border: none; width: 24px; subcontrol-origin: padding; subcontrol-position: center right;"));
    // The theme picks the file name, so the resources need both expand_more_dark.svg and
    // expand_more_light.svg.
    rule("QComboBox::down-arrow", QStringLiteral("image: url(:/assets/expand_more_%1.svg); width: 14px; height: 14px;")
                                      .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    rule("QComboBox::down-arrow:disabled", QStringLiteral("image: none;"));
    // The selection colour repeats %2, the normal text colour: the chosen row is marked by its
    // background alone.
    rule("QComboBox QAbstractItemView",
         QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; selection-background-color: %4; selection-color: %2; outline: none;")
             .arg(css(popupBackground), css(text), css(popupBorder), css(hover)));

    // Menus.
    rule("QMenuBar", QStringLiteral("background-color: %1;").arg(css(menuBarBackground)));
    rule("QMenu", QStringLiteral("background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px;")
                      .arg(css(popupBackground), css(text), css(popupBorder)));
    rule("QMenu::item", QStringLiteral("padding: 6px 24px 6px 12px; border-radius: 4px; background-color: transparent;"));
    rule("QMenu::item:selected", QStringLiteral("background-color: %1;").arg(css(hover)));
    rule("QMenu::item:disabled", QStringLiteral("color: %1;").arg(css(disabledText)));
    rule("QMenu::separator", QStringLiteral("height: 1px; background-color: %1; margin: 4px 8px;").arg(css(color.divider)));

    // Scroll bars: 6 thick, 4 from the edge.
    rule("QScrollBar:vertical", QStringLiteral("background: transparent; width: 10px; margin: 0px;"));
    rule("QScrollBar:horizontal", QStringLiteral("background: transparent; height: 10px; margin: 0px;"));
    // The bar is 10 px wide and the right margin takes 4, which leaves a 6 px handle; the radius
    // of 3 is half of that and rounds its ends. Change the three numbers together, here and in the
    // horizontal rule.
    rule("QScrollBar::handle:vertical",
         QStringLiteral("background-color: %1; border-radius: 3px; min-height: 24px; margin: 0px 4px 0px 0px;").arg(css(scrollThumb)));
    rule("QScrollBar::handle:horizontal",
         QStringLiteral("background-color: %1; border-radius: 3px; min-width: 24px; margin: 0px 0px 4px 0px;").arg(css(scrollThumb)));
    rule("QScrollBar::handle:hover", QStringLiteral("background-color: %1;").arg(css(scrollThumbHover)));
    rule("QScrollBar::handle:pressed", QStringLiteral("background-color: %1;").arg(css(scrollThumbDragged)));
    // Shrinks the arrow buttons at both ends to nothing, leaving the handle and its track.
    rule("QScrollBar::add-line, QScrollBar::sub-line", QStringLiteral("width: 0px; height: 0px; border: none; background: none;"));
    rule("QScrollBar::add-page, QScrollBar::sub-page", QStringLiteral("background: none;"));

    // Check boxes (corner radius 5) and radio buttons, drawn alike in both looks.
    const QColor outline = dark ? argb(0xFFA0A0A4) : argb(0xFF757575); // opaque: QSS draws round borders in overlapping pieces
    rule("QCheckBox::indicator, QRadioButton::indicator",
         QStringLiteral("width: 16px; height: 16px; border: 2px solid %1; background-color: transparent;").arg(css(outline)));
    rule("QCheckBox::indicator", QStringLiteral("border-radius: 5px;"));
    rule("QCheckBox::indicator:checked", QStringLiteral("background-color: %1; border-color: %1; image: url(:/assets/check.svg);").arg(css(primary)));
    rule("QCheckBox::indicator:disabled, QRadioButton::indicator:disabled", QStringLiteral("border-color: %1;").arg(css(disabledText)));
    // Two states outweigh one, so this beats both the :checked and the :disabled rule. It sets no
    // image, so the check mark from the :checked rule still shows.
    rule("QCheckBox::indicator:checked:disabled", QStringLiteral("background-color: %1; border-color: transparent;").arg(css(disabledText)));
    // 16 px plus a 2 px border on each side makes a 20 px box, so a radius of 9 comes out nearly
    // round.
    rule("QRadioButton::indicator", QStringLiteral("border-radius: 9px;"));
    rule("QRadioButton::indicator:checked", QStringLiteral("border-color: %1; image: url(:/assets/radio_dot.svg);").arg(css(primary)));

    rule("QTabBar::tab", QStringLiteral("color: %1;").arg(css(tabLabel)));
    rule("QProgressBar",
         QStringLiteral("background-color: %1; border: none; border-radius: 3px; text-align: center; color: %2;").arg(css(card), css(text)));
    rule("QProgressBar::chunk", QStringLiteral("background-color: %1; border-radius: 3px;").arg(css(primary)));
    return s;
}

// Created on the first call and never deleted, so it isn't torn down with the other statics at
// exit and a late emit or disconnect still finds a live object.
ThemeNotifier &ThemeNotifier::instance()
{
    static auto *notifier = new ThemeNotifier;
    return *notifier;
}

// Built on the first call and kept until the program ends, so callers may hold the reference.
const ThemeData &MyTheme::lightTheme()
{
    static const ThemeData theme = makeLight();
    return theme;
}

const ThemeData &MyTheme::darkTheme()
{
    static const ThemeData theme = makeDark();
    return theme;
}

// The single switch behind current(). It is handed out by reference so that apply can write it,
// and it stays false, meaning light, until apply has run.
bool &MyTheme::darkFlag()
{
    static bool dark = false;
    return dark;
}

// Returns one of two fixed objects. A reference kept across a theme change still shows the old
// theme, so ask again after ThemeNotifier::themeChanged.
const ThemeData &MyTheme::current()
{
    return darkFlag() ? darkTheme() : lightTheme();
}

bool MyTheme::isDark()
{
    return darkFlag();
}

// The object passed in is ignored: the whole process shares one theme.
const ColorThemeExtension &MyTheme::color(const QObject *)
{
    return current().color;
}

const TabbarTheme &MyTheme::tabbar(const QObject *)
{
    return current().tabbar;
}

// The leading :: reaches the helper at the top; without it the name would find this method and
// call itself without end.
QString MyTheme::css(const QColor &color)
{
    return ::css(color);
}

// Keeps the application font's family and other traits and replaces its size and weight. The size
// must be above 0, as Qt refuses other values, and the weight is on the QFont::Weight scale.
QFont MyTheme::font(int pixelSize, int weight)
{
    QFont f = QGuiApplication::font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Evaluates the palette once, on the first call, even when the desktop's preference then decides.
// A first call made after the program set its own palette would freeze the program's look as the
// platform's.
bool MyTheme::systemIsDark()
{
    // The platform's palette, taken before the program sets its own.
    static const bool paletteDark = [] {
        const QPalette system = QGuiApplication::palette();
        // A background darker than its text means a dark look: lightness 40 under text of 240
        // gives true. Equal values count as light.
        return system.color(QPalette::Window).lightness() < system.color(QPalette::WindowText).lightness();
    }();
    // The desktop's stated preference wins, and it is followed while the program runs.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // An empty optional means the desktop states no preference, and the palette's verdict is
        // used.
        if (const std::optional<bool> preferred = SystemColorScheme::instance().prefersDark())
            return *preferred;
    }
    return paletteDark;
}

// Each call adds another connection, so one call per window is enough. The window is also the
// connection's context object, so the connection ends with it.
void MyTheme::followSystemColorScheme(WindowContext &context)
{
    QPointer<WindowContext> guard(&context);
    // The signal's value is ignored, since resolve asks SystemColorScheme again. An explicit light
    // or dark choice leaves the desktop's change without effect.
    QObject::connect(&SystemColorScheme::instance(), &SystemColorScheme::changed, &context, [guard](std::optional<bool>) {
        if (!guard || getThemeModePreference(*guard) != ThemeMode::system)
            return;
        // Every window of this process shares the application's look; the core tells the
        // windows of the other processes.
        apply(guard->services(), ThemeMode::system);
        // Sends the resolved theme, light or dark, not "system". The slot can't await the call, so
        // it runs detached.
        runDetached(guard->coreBridge().binding().mainChangeTheme(toShortString(resolve(ThemeMode::system))));
    });
}

// Anything but "light" or "dark", an unset option included, counts as following the system.
ThemeMode MyTheme::getThemeModePreference(WindowContext &context)
{
    const QString stored = context.coreBridge().binding().mainGetLocalOption(QStringLiteral("theme"));
    if (stored == QLatin1String("light"))
        return ThemeMode::light;
    if (stored == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

// The result is never ThemeMode::system, so callers can compare it with dark directly.
ThemeMode MyTheme::resolve(ThemeMode mode)
{
    if (mode != ThemeMode::system)
        return mode;
    return systemIsDark() ? ThemeMode::dark : ThemeMode::light;
}

ThemeMode MyTheme::currentThemeMode(WindowContext &context)
{
    return resolve(getThemeModePreference(context));
}

// Changes the look of this process only and stores nothing; changeDarkMode does the storing.
void MyTheme::apply(const WindowServices &services, ThemeMode mode)
{
    registerCommonAssets(); // the style sheet draws check marks from them
    systemIsDark();         // judge the platform's look before it is replaced
    const bool dark = resolve(mode) == ThemeMode::dark;
    // Set before the look is applied, because current() below reads it. It stays set even when
    // there is no look applier or the applier returns false; just the signal is left out then.
    darkFlag() = dark;
    if (const WindowServices::LookApplier &applyLook = services.look; applyLook && applyLook(current()))
        emit ThemeNotifier::instance().themeChanged(dark);
}

// Applies the theme at once in the calling window's process. Storing the choice and telling the
// core are left to the main window, so the other windows stop after the first step.
Task<void> MyTheme::changeDarkMode(WindowContext &context, ThemeMode mode)
{
    apply(context.services(), mode);
    if (context.desktopType() != DesktopType::main)
        co_return;
    // The window may be destroyed while the option is being stored, so the code after the await
    // reaches it through this guard and not through the reference.
    QPointer<WindowContext> guard(&context);
    TessavonImpl &impl = context.coreBridge().binding();
    // Following the system is stored as the default option's value, not as a mode name of its own.
    const QString stored = mode == ThemeMode::system ? defaultOptionTheme(context) : toShortString(mode);
    co_await whileAlive(guard, impl.mainSetLocalOption(QStringLiteral("theme"), stored));
    // Emitted after the await, so a listener that reads the option back gets the new value.
    emit ThemeNotifier::instance().themeStored();
    // Passes on the mode as chosen, unresolved, unlike followSystemColorScheme, which sends the
    // outcome.
    co_await guard->coreBridge().binding().mainChangeTheme(toShortString(mode));
}
