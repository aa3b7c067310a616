#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

class DialogLayer;
class LanguageSwitch;
class QWidget;
class WindowContext;
struct ThemeData;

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
    // Makes one dialog's layer on `overlay` (the mask that covers it and holds the dialog);
    // `onMaskClick` runs for a click on the mask outside the dialog.
    using DialogLayerMaker = std::function<DialogLayer *(QWidget *overlay, std::function<void()> onMaskClick)>;

    ToastPresenter toast;
    Retranslator retranslate;
    LookApplier look;
    // Without it the window's dialog managers show no dialog.
    DialogLayerMaker dialogLayer;

    // The parts that a layer above declares and reads itself (the models' session services, the
    // pages' services), kept by their type: the foundation only carries them. Setting a part
    // replaces the one of that type.
    template <class Part>
    void setPart(std::shared_ptr<const Part> part)
    {
        _parts[std::type_index(typeid(Part))] = std::move(part);
    }
    // The part of that type; null when none was set.
    template <class Part>
    const Part *part() const
    {
        const auto it = _parts.find(std::type_index(typeid(Part)));
        return it == _parts.end() ? nullptr : static_cast<const Part *>(it->second.get());
    }

private:
    std::map<std::type_index, std::shared_ptr<const void>> _parts;
};
