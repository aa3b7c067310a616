#include "foundation/language_switch.h"

#include "foundation/window_root.h"

#include "native/host_window.h"
#include "foundation/global_key.h"
#include "foundation/window_context.h"
#include "foundation/platform_ffi.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QTranslator>
#include <QWidget>

namespace {

// Rides along as a child of the widget: a widget hands a language change on to all its
// children, plain objects included.
class LanguageFollower : public QObject {
public:
    LanguageFollower(QWidget *widget, std::function<void()> apply) : QObject(widget), _apply(std::move(apply)) {}

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange && _apply)
            _apply();
        return QObject::event(e);
    }

private:
    std::function<void()> _apply;
};

} // namespace

LanguageSwitch::LanguageSwitch(WindowContext &window) : QObject(&window), _window(window) {}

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
    HostWindow *host = _window.hostWindow();
    if (host)
        retranslate(host);
    else if (QWidget *overlay = _window.globalKey().overlay())
        retranslate(overlay->window());
    if (auto root = _window.registry().tryFind<WindowRoot>()) {
        root->rebuildWindow();
        return;
    }
    // A window without a root wrapper (the session windows) hands the change down its own
    // tree, the dialogs open on it included.
    if (host) {
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(host, &change);
        return;
    }
    debugPrint(QStringLiteral("reload current window failed, global BuildContext does not exist"));
}

void LanguageSwitch::retranslate(QWidget *root)
{
    if (!root)
        return;
    // A copy: translating below remembers the new texts.
    const QHash<QString, QString> keys = _keys;
    auto fresh = [&](const QString &text, auto &&set) {
        if (text.isEmpty())
            return;
        const auto it = keys.constFind(text);
        if (it != keys.constEnd())
            set(translate(_window, it.value()));
    };
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : std::as_const(widgets)) {
        // Words of a plugin or a peer that must stay as they were given.
        if (w->property("tvKeepText").toBool())
            continue;
        fresh(w->toolTip(), [w](const QString &t) { w->setToolTip(t); });
        if (auto *label = qobject_cast<QLabel *>(w))
            fresh(label->text(), [label](const QString &t) { label->setText(t); });
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            fresh(button->text(), [button](const QString &t) { button->setText(t); });
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            fresh(edit->placeholderText(), [edit](const QString &t) { edit->setPlaceholderText(t); });
        else if (auto *group = qobject_cast<QGroupBox *>(w))
            fresh(group->title(), [group](const QString &t) { group->setTitle(t); });
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            for (int i = 0; i < combo->count(); ++i)
                fresh(combo->itemText(i), [combo, i](const QString &t) { combo->setItemText(i, t); });
        for (QAction *action : w->actions())
            fresh(action->text(), [action](const QString &t) { action->setText(t); });
    }
}

void followLanguage(QWidget *widget, std::function<void()> apply)
{
    if (!widget || !apply)
        return;
    apply();
    new LanguageFollower(widget, std::move(apply));
}

void translatedToolTip(QWidget *widget, WindowContext &context, const QString &text)
{
    QPointer<WindowContext> window(&context);
    followLanguage(widget, [widget, window, text] {
        if (window)
            widget->setToolTip(translate(*window, text));
    });
}

void translatedPlaceholder(QLineEdit *edit, WindowContext &context, const QString &text)
{
    QPointer<WindowContext> window(&context);
    followLanguage(edit, [edit, window, text] {
        if (window)
            edit->setPlaceholderText(translate(*window, text));
    });
}

namespace {

QString chosenLanguage(WindowContext &window)
{
    QString code = window.platformFFI().hasFfiBind() ? window.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("lang")) : QString();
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
    if (!window.platformFFI().hasFfiBind() || !qApp)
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
