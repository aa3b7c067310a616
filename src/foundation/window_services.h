#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <memory>

class LanguageSwitch;
class WindowContext;
struct ThemeData;
struct SessionServices;
struct PageServices;

// What the layers above hand to every window: the views that the layers below need but cannot
// name. The program builds one set at start-up (app/program_services) and gives it to each
// window's context as the window is made; the tests take the same set from their support.
// Every part may be empty: then nothing is drawn for it.
struct WindowServices {
    // Draws a toast on the window's root overlay for `ms` milliseconds.
    using ToastPresenter = std::function<void(WindowContext &context, const QString &text, const QColor &background, int ms)>;
    // Shows every text of a window that is a remembered translation in the language now chosen
    // (the second step of LanguageSwitch::switchWindow).
    using Retranslator = std::function<void(LanguageSwitch &languageSwitch, WindowContext &window)>;
    // Puts a theme into effect for the application's widgets (style, palette, font, style
    // sheet); true when that changed anything.
    using LookApplier = std::function<bool(const ThemeData &theme)>;

    ToastPresenter toast;
    Retranslator retranslate;
    LookApplier look;
    // The parts the models and the pages declare and read (models/session_services.h,
    // pages/page_services.h); the foundation only carries them.
    std::shared_ptr<const SessionServices> session;
    std::shared_ptr<const PageServices> pages;
};
