#include "foundation/native/keyboard_indicators.h"

#include <QGuiApplication>

// Xlib's macros (Bool, Status, None, ...) clash with Qt's names: it comes last.
#include <X11/XKBlib.h>

std::optional<KeyboardIndicators> readKeyboardIndicators()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return std::nullopt;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return std::nullopt;
    // By the indicators' names: their bit positions differ between keymaps.
    auto lit = [display](const char *name) -> std::optional<bool> {
        const Atom atom = XInternAtom(display, name, True);
        if (atom == 0)
            return std::nullopt;
        Bool on = False;
        if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr))
            return std::nullopt;
        return on == True;
    };
    const std::optional<bool> caps = lit("Caps Lock");
    const std::optional<bool> num = lit("Num Lock");
    if (!caps && !num)
        return std::nullopt;
    return KeyboardIndicators{caps.value_or(false), num.value_or(false), lit("Scroll Lock").value_or(false)};
}
