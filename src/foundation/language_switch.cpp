#include "foundation/language_switch.h"

#include "foundation/window_root.h"

#include "foundation/window_context.h"
#include "foundation/window_shell.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

LanguageSwitch::LanguageSwitch(WindowContext &window) : QObject(&window), _window(window) {}

std::optional<QString> LanguageSwitch::keyOf(const QString &shown) const
{
    const auto it = _keys.constFind(shown);
    return it == _keys.constEnd() ? std::nullopt : std::optional(it.value());
}

LanguageSwitch &LanguageSwitch::of(WindowContext &window)
{
    if (auto *existing = window.findChild<LanguageSwitch *>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new LanguageSwitch(window);
}

void LanguageSwitch::remember(const QString &shown, const QString &key)
{
    // Texts of the core with changing parts (a reason, an address) are translated too: the
    // memory stops growing at a bound far above the program's own keys.
    constexpr qsizetype kMaxRemembered = 20000;
    if (shown.isEmpty() || (_keys.size() >= kMaxRemembered && !_keys.contains(shown)))
        return;
    _keys.insert(shown, key);
}

void LanguageSwitch::switchWindow()
{
    emit switched();
    applyToolkitLanguage(_window);
    if (const WindowServices::Retranslator &retranslateWindow = _window.services().retranslate)
        retranslateWindow(*this, _window);
    WindowShell *host = _window.hostWindow();
    if (auto root = _window.registry().tryFind<WindowRoot>()) {
        root->rebuildWindow();
        return;
    }
    // A window without a root wrapper (the session windows) hands the change down its own
    // tree, the dialogs open on it included.
    if (host) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(host->object(), &change);
        return;
    }
    debugPrint(QStringLiteral("reload current window failed, global BuildContext does not exist"));
}

namespace {

QString chosenLanguage(WindowContext &window)
{
    QString code = window.coreBridge().hasBinding() ? window.coreBridge().binding().mainGetLocalOption(QStringLiteral("lang")) : QString();
    if (code.isEmpty() || code == QLatin1String("default"))
        code = QLocale::system().name();
    return code;
}

} // namespace

QLocale programLocale(WindowContext &window)
{
    // The option names a language, not a region: the system's own formats stay while the
    // language chosen is the system's (an English start and a switch back to English write a
    // date alike). The C locale is English.
    const QLocale chosen(chosenLanguage(window));
    const QLocale system = QLocale::system();
    const QLocale::Language systemLanguage = system.language() == QLocale::C ? QLocale::English : system.language();
    const QLocale::Language chosenLanguageOnly = chosen.language() == QLocale::C ? QLocale::English : chosen.language();
    return chosenLanguageOnly == systemLanguage ? system : chosen;
}

QString localizedDateTime(const QString &text, const QLocale &locale)
{
    const QString simplified = text.simplified();
    const QLocale c = QLocale::c();
    QDateTime when = c.toDateTime(simplified, QStringLiteral("MMM d yyyy HH:mm:ss"));
    if (!when.isValid())
        when = QDateTime::fromString(simplified, Qt::ISODate);
    if (!when.isValid())
        when = c.toDateTime(simplified, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid())
        when = c.toDateTime(simplified, QStringLiteral("yyyy-MM-dd HH:mm"));
    if (!when.isValid())
        return text;
    return locale.toString(when.date(), QLocale::LongFormat) + u' ' + locale.toString(when.time(), QLocale::ShortFormat);
}

void applyToolkitLanguage(WindowContext &window)
{
    static QPointer<QTranslator> installed;
    static QString installedCode;
    if (!window.coreBridge().hasBinding() || !qApp)
        return;
    const QString code = chosenLanguage(window);
    if (code == installedCode)
        return;
    installedCode = code;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed.data();
    }
    if (code.startsWith(QLatin1String("en")))
        return;
    auto *translator = new QTranslator(qApp);
    if (translator->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

namespace {
const char *const kKeepText = "tvKeepText";
} // namespace

void keepTextOnLanguageSwitch(QObject *view)
{
    view->setProperty(kKeepText, true);
}

bool keepsTextOnLanguageSwitch(const QObject *view)
{
    return view->property(kKeepText).toBool();
}
