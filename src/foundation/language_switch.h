#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "foundation/translate.h"
#include "foundation/window_context.h"

// The one point a live language switch passes in each window. Choosing a language in the
// settings rebuilds the main window and calls rebuild on every sub-window; each of them
// ends in reloadCurrentWindow, which runs switchWindow: switched() goes out first, so that
// whatever keeps translated texts for the window (a cache of the core's translations) drops
// them before any view reads its texts anew; then every text of the window that was shown as
// a translation is shown in the new language, and the window's whole tree gets a language
// change, on which views made of several translated pieces build themselves again.
class LanguageSwitch : public QObject {
    Q_OBJECT
public:
    // The window's switch, made on first use and living as long as the window's context.
    static LanguageSwitch &of(WindowContext &window);

    // Remembers that `shown` is what the window showed for the text `key` (translate does).
    void remember(const QString &shown, const QString &key);
    // The whole switch of the window, as described above. The second step is the window's
    // services' (WindowServices::retranslate); without them only the window's rebuild and its
    // language change are left.
    void switchWindow();
    // What `shown` was translated from, when the window showed it as a translation.
    std::optional<QString> keyOf(const QString &shown) const;

signals:
    void switched();

private:
    explicit LanguageSwitch(WindowContext &window);

    WindowContext &_window;
    // What each translated text was translated from, in every language shown so far: a text
    // the walk does not reach (a menu made later) is still known at the next switch. Bounded
    // (see remember).
    QHash<QString, QString> _keys;
};

// Qt's own windows and menus (the folder picker, a field's context menu) speak the language
// the program shows, from the translations Qt ships (none for English). Process-wide: the
// windows of the program share one toolkit.
void applyToolkitLanguage(WindowContext &window);

// The locale of the language the program shows (the one chosen in the settings, else the
// system's): dates and numbers are written in it.
class QLocale programLocale(WindowContext &window);

// A date and time the core reports as text ("Dec 14 2026 20:42:09", as a compiler writes it,
// or ISO 8601), written in `locale`; a text of another form is returned as it is.
QString localizedDateTime(const QString &text, const class QLocale &locale);

// Marks a view whose texts a language switch leaves as they were given (the words of a plugin
// or a peer); the walk over a window's widgets asks keepsTextOnLanguageSwitch.
void keepTextOnLanguageSwitch(QObject *view);
bool keepsTextOnLanguageSwitch(const QObject *view);
