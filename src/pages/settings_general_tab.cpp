// The General tab: the local service, theme, language, hardware codec, audio input,
// recording, the saved Wayland screen selection and further switches.
#include "pages/settings_tabs.h"

#include "widgets/dialogs/msg_box.h"
#include "foundation/my_theme.h"
#include "foundation/overlay_dialog_manager.h"
#include "foundation/observable.h"
#include "foundation/option_helpers.h"
#include "foundation/web_api_headers.h"
#include "foundation/software_update.h"
#include "foundation/local_service.h"
#include "foundation/windows_version.h"
#include "foundation/home_tab.h"
#include "foundation/incoming_only_sizes.h"
#include "foundation/translate.h"
#include "widgets/controls/combo_box.h"
#include "widgets/dialogs/dialog_parts.h"
#include "models/session/session.h"
#include "widgets/dialogs/setting_widgets.h"
#include "models/session/toolbar_menus.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// A button that runs its action, then stays disabled while it counts down.
class CountDownButton : public QPushButton {
public:
    // Connects the two halves of the cycle: a click runs the action and starts the timer, and the
    // timer's ticks count down and give the button back.
    CountDownButton(const QString &text, int seconds, std::function<void()> onPressed, QWidget *parent)
        : QPushButton(text, parent), _text(text), _seconds(seconds), _onPressed(std::move(onPressed))
    {
        setObjectName(QStringLiteral("countDownButton"));
        _timer.setInterval(1000);
        connect(&_timer, &QTimer::timeout, this, [this] {
            // With 5 seconds the click itself shows "5 s", and five ticks bring it down to "0 s".
            // The sixth tick finds zero and restores the label, so the button stays disabled for
            // about one second more than the number given.
            if (_left > 0) {
                --_left;
                setText(QStringLiteral("%1 s").arg(_left));
            } else {
                _timer.stop();
                setText(_text);
                setEnabled(true);
            }
        });
        connect(this, &QPushButton::clicked, this, [this] {
            // A running timer marks a countdown in progress, and a click during it neither runs
            // the action nor starts the count again.
            if (_timer.isActive())
                return;
            // The action is called and not awaited: work that it starts in a detached task goes on
            // while the button counts.
            if (_onPressed)
                _onPressed();
            _left = _seconds;
            setText(QStringLiteral("%1 s").arg(_left));
            setEnabled(false);
            _timer.start();
        });
    }

private:
    QString _text;
    int _seconds;
    // Seconds still to show, refilled from _seconds at each press.
    int _left = 0;
    std::function<void()> _onPressed;
    QTimer _timer;
};

// Makes the label for a directory path. It looks like a link only when the path is an existing
// folder; an empty path, a missing one or a file stays plain text. The label does not open
// anything by itself, the caller has to add that.
QLabel *directoryText(const QString &dir, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Set before the text, so that a path which looks like markup is shown as it is written.
    label->setTextFormat(Qt::PlainText);
    label->setText(dir);
    label->setWordWrap(true);
    if (!dir.isEmpty() && QFileInfo(dir).isDir()) {
        QFont f = label->font();
        f.setUnderline(true);
        label->setFont(f);
        label->setCursor(Qt::PointingHandCursor);
        // record() reads this mark to decide whether the label gets a FolderOpener, so the look
        // and the behaviour rest on one check.
        label->setProperty("opensFolder", true);
    }
    return label;
}

// Opens the folder of a directory label when it is clicked.
class FolderOpener : public QObject {
public:
    // Does nothing until it is installed as an event filter. The parent owns it, so giving it the
    // label as parent lets the two go together.
    FolderOpener(QString dir, QObject *parent) : QObject(parent), _dir(std::move(dir)) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // Acts on the release of any mouse button and swallows that event; everything else passes
        // on to the label.
        if (e->type() == QEvent::MouseButtonRelease) {
            // fromLocalFile takes the string as a path, so characters such as # or % in a folder
            // name are not read as parts of a URL.
            QDesktopServices::openUrl(QUrl::fromLocalFile(_dir));
            return true;
        }
        return false;
    }

private:
    QString _dir;
};

// An empty holder that a card goes into once the core has answered what it shows.
QWidget *laterCardHolder(const QString &name)
{
    auto *holder = new QWidget;
    holder->setObjectName(name);
    auto *layout = new QVBoxLayout(holder);
    // Without margins the card put in later lies flush with the holder's edges, as if it had been
    // added directly.
    layout->setContentsMargins(0, 0, 0, 0);
    return holder;
}

// Builds its cards from values the core gives at once, and leaves holders for those that must be
// awaited: languages, sound inputs, the Wayland token and wallpaper support. A detached task fills
// each holder when its answer comes, and ends without adding anything if the holder has gone
// meanwhile. Changes are mostly shown by a rebuild, which reads the values again.
class GeneralTab : public SettingsTab {
public:
    GeneralTab(WindowContext &window, QWidget *parent) : SettingsTab(window, QStringLiteral("settingsGeneralTab"), parent)
    {
        // Both signals only ask for a rebuild. service() then reads the two values afresh, so its
        // button needs no updating of its own.
        connect(&window.sharedValues().serviceStopped, &ObservableBool::changed, this, [this] { scheduleRebuild(); });
        connect(&_serviceBtnEnabled, &ObservableBool::changed, this, [this] { scheduleRebuild(); });
    }

protected:
    void build(QVBoxLayout *column) override
    {
        TessavonImpl &impl = _window.coreBridge().binding();
        // The two flags shape the whole tab: an outgoing-only client gets no service or audio
        // card, and record() and other() leave out the rows of the direction that is not there.
        const bool outgoingOnly = impl.isOutgoingOnly();
        const bool incomingOnly = impl.isIncomingOnly();
        if (!outgoingOnly)
            column->addWidget(service());
        column->addWidget(theme());
        column->addWidget(language());
        // Either kind of support is enough for the card to appear.
        if (impl.mainHasHwcodec() || impl.mainHasVram())
            column->addWidget(settingsCard(_window, QStringLiteral("Hardware Codec"), {hwcodecBox()}));
        if (!outgoingOnly)
            audio(column);
        column->addWidget(record(outgoingOnly, incomingOnly));
        wayland(column);
        column->addWidget(other(outgoingOnly, incomingOnly));
    }

private:
    QWidget *service()
    {
        // The label and the action use this one reading, so they can't disagree: when stopped is
        // true the button says Start and passes true to start_service.
        const bool stopped = _window.sharedValues().serviceStopped.value();
        QPointer<WindowContext> window = _windowGuard;
        QPointer<GeneralTab> self(this);
        return settingsCard(_window, QStringLiteral("Service"),
                            {settingsButton(
                                _window, stopped ? QStringLiteral("Start") : QStringLiteral("Stop"),
                                [self, window, stopped] {
                                    if (!self || !window)
                                        return;
                                    // Disabled before the service is touched, and enabled again a
                                    // second later. Each change asks for a rebuild, which draws
                                    // the button in its new state. The tab is the timer's context
                                    // object, so nothing fires once the tab has gone.
                                    self->_serviceBtnEnabled.setValue(false);
                                    start_service(*window, stopped);
                                    QTimer::singleShot(1000, self, [self] {
                                        if (self)
                                            self->_serviceBtnEnabled.setValue(true);
                                    });
                                },
                                {}, _serviceBtnEnabled.value())});
    }

    QWidget *theme()
    {
        // Any preference other than light or dark ticks Follow System, and the handler below maps
        // the strings back in the same way.
        const ThemeMode pref = MyTheme::getThemeModePreference(_window);
        const QString current = pref == ThemeMode::light  ? QStringLiteral("light")
                                : pref == ThemeMode::dark ? QStringLiteral("dark")
                                                          : QStringLiteral("system");
        const bool fixed = isOptionFixed(_window, QStringLiteral("theme"));
        QPointer<WindowContext> window = _windowGuard;
        QPointer<GeneralTab> self(this);
        std::function<void(const QVariant &)> onChanged;
        // A fixed theme leaves the handler empty, so the rows have nothing to call.
        if (!fixed)
            onChanged = [window, self](const QVariant &v) {
                if (!window)
                    return;
                const QString value = v.toString();
                const ThemeMode mode = value == QLatin1String("light")  ? ThemeMode::light
                                       : value == QLatin1String("dark") ? ThemeMode::dark
                                                                        : ThemeMode::system;
                runDetached([](QPointer<WindowContext> w, QPointer<GeneralTab> tab, ThemeMode m) -> Task<void> {
                    if (!w)
                        co_return;
                    // The rebuild waits for the change to finish, so the tab is drawn from the new
                    // theme preference.
                    co_await MyTheme::changeDarkMode(*w, m);
                    if (tab)
                        tab->scheduleRebuild();
                }(window, self, mode));
            };
        QList<QWidget *> rows;
        rows << settingsRadio(_window, QStringLiteral("light"), current, QStringLiteral("Light"), onChanged);
        rows << settingsRadio(_window, QStringLiteral("dark"), current, QStringLiteral("Dark"), onChanged);
        rows << settingsRadio(_window, QStringLiteral("system"), current, QStringLiteral("Follow System"), onChanged);
        return settingsCard(_window, QStringLiteral("Theme"), rows);
    }

    // Returns the card at once with an empty holder in it; the combo box is added when the core
    // has listed the languages. If that call fails, the reason is logged and the card stays empty.
    QWidget *language()
    {
        auto *holder = laterCardHolder(QStringLiteral("languageHolder"));
        auto *card = settingsCard(_window, QStringLiteral("Language"), {holder});
        QPointer<QWidget> h = holder;
        QPointer<WindowContext> window = _windowGuard;
        runDetached([](QPointer<WindowContext> w, QPointer<QWidget> target) -> Task<void> {
            if (!w)
                co_return;
            QString text;
            try {
                text = co_await whileAlive(w, w->coreBridge().binding().mainGetLangs());
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("Failed to read the languages: ") + QString::fromUtf8(e.what()));
                co_return;
            }
            // The holder is checked apart from the window, because a rebuild can replace it while
            // the window stays.
            if (!target)
                co_return;
            QStringList keys;
            QStringList values;
            // The answer is read as a JSON array of [code, name] pairs. Text that can't be parsed
            // gives an empty array, which leaves Default as the one entry, and pairs that are too
            // short are skipped.
            for (const QJsonValue &pair : QJsonDocument::fromJson(text.toUtf8()).array()) {
                const QJsonArray a = pair.toArray();
                if (a.size() < 2)
                    continue;
                const QString code = a.at(0).toString();
                // keys and values run in parallel, one index for one language. A repeated code
                // replaces the name in place: ["en", "A"] followed by ["en", "B"] leaves one
                // entry, "en" with "B". Appending to only one list would shift every later name.
                const int at = int(keys.indexOf(code));
                if (at >= 0) {
                    values[at] = a.at(1).toString();
                } else {
                    keys << code;
                    values << a.at(1).toString();
                }
            }
            // Default is put first in both lists after the loop, which keeps the indexes matched
            // and makes keys.first() below the default entry.
            keys.prepend(defaultOptionLang(*w));
            values.prepend(translate(*w, QStringLiteral("Default")));
            const QString stored = w->coreBridge().binding().mainGetLocalOption(QStringLiteral("lang"));
            // A stored code that the core does not list shows as Default. The stored option itself
            // is left as it is.
            const QString current = keys.contains(stored) ? stored : keys.first();
            const bool fixed = isOptionFixed(*w, QStringLiteral("lang"));
            auto *combo = new ComboBox(
                keys, values, current,
                [w](const QString &key) {
                    runDetached([](QPointer<WindowContext> win, QString k) -> Task<void> {
                        if (!win)
                            co_return;
                        // The choice is stored before the windows are rebuilt, so that what they
                        // read while rebuilding is already the new language.
                        co_await whileAlive(win, win->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), k));
                        // Taken before the reload starts, so the last call does not have to go
                        // through win again after it.
                        TessavonImpl &impl = win->coreBridge().binding();
                        // The whole win is built again in the new language; the core tells the others.
                        runDetached(reloadAllWindows(win));
                        co_await impl.mainChangeLanguage(k);
                    }(w, key));
                },
                !fixed, target);
            combo->setObjectName(QStringLiteral("languageCombo"));
            target->layout()->addWidget(combo);
        }(window, h));
        return card;
    }

    QWidget *hwcodecBox()
    {
        QPointer<WindowContext> window = _windowGuard;
        OptionCheckBox::Options o;
        // Runs the core's codec check only when the option is switched on; switching it off needs
        // none.
        o.update = [window](bool on) {
            if (on && window)
                runDetached(window->coreBridge().binding().mainCheckHwcodec());
        };
        return new OptionCheckBox(_window, QStringLiteral("Enable hardware codec"), QStringLiteral("enable-hwcodec"), o);
    }

    // Adds an empty holder now, which keeps the card's place in the column, and fills it once the
    // devices and the stored choice are known. No card appears when reading the devices fails or
    // there is nothing to list.
    void audio(QVBoxLayout *column)
    {
        auto *holder = laterCardHolder(QStringLiteral("audioHolder"));
        column->addWidget(holder);
        QPointer<WindowContext> window = _windowGuard;
        QPointer<QWidget> h = holder;
        QPointer<GeneralTab> self(this);
        runDetached([](QPointer<WindowContext> w, QPointer<QWidget> target, QPointer<GeneralTab> tab) -> Task<void> {
            if (!w)
                co_return;
            QStringList devices;
            try {
                devices = co_await whileAlive(w, w->coreBridge().binding().mainGetSoundInputs());
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("Failed to read the sound inputs: ") + QString::fromUtf8(e.what()));
                co_return;
            }
            if (!target || !tab)
                co_return;
            TessavonImpl &impl = w->coreBridge().binding();
            const QString systemSound = translate(*w, QStringLiteral("System Sound"));
            // With loopback the system's own sound is offered as the first entry, under its
            // translated name. On a machine without microphones the list is then ["System Sound"]
            // and the card is still shown.
            const bool loopback = impl.mainAudioSupportLoopback();
            if (loopback)
                devices.prepend(systemSound);
            if (devices.isEmpty())
                co_return;
            QString current = co_await whileAlive(w, impl.mainGetOption(QStringLiteral("audio-input")));
            // Checked a second time because the tab can be rebuilt during the second wait as well.
            if (!target || !tab)
                co_return;
            // An empty stored value stands for the system sound where loopback exists. Without
            // loopback it matches no device name, and the next step takes the first device.
            if (current.isEmpty())
                current = loopback ? systemSound : QString();
            // A stored device that is no longer present shows the first entry instead. Only the
            // display falls back: nothing is written until the user picks.
            if (!devices.contains(current))
                current = devices.first();
            // The combo box uses the shown names as its keys, so the choice is compared with the
            // same translated text that went into the list. System sound is stored as an empty
            // value, which keeps the translated name out of the option.
            auto *combo = new ComboBox(devices, devices, current, [w, tab, systemSound](const QString &device) {
                runDetached([](QPointer<WindowContext> win, QPointer<GeneralTab> t, QString value) -> Task<void> {
                    if (!win)
                        co_return;
                    co_await win->coreBridge().binding().mainSetOption(QStringLiteral("audio-input"), value);
                    if (t)
                        t->scheduleRebuild();
                }(w, tab, device == systemSound ? QString() : device));
            });
            combo->setObjectName(QStringLiteral("audioInputCombo"));
            target->layout()->addWidget(settingsCard(*w, QStringLiteral("Audio Input Device"), {combo}));
        }(window, h, self));
    }

    QWidget *record(bool outgoingOnly, bool incomingOnly)
    {
        TessavonImpl &impl = _window.coreBridge().binding();
        const bool installed = impl.mainIsInstalled();
        const QString userDir = impl.mainVideoSaveDirectory(false);
        // The service's directory is asked for only when the program is installed; no row shows it
        // otherwise.
        const QString serviceDir = installed ? impl.mainVideoSaveDirectory(true) : QString();
        QList<QWidget *> rows;
        if (!outgoingOnly)
            rows << new OptionCheckBox(_window, QStringLiteral("Automatically record incoming sessions"), QStringLiteral("allow-auto-record-incoming"));
        if (!incomingOnly) {
            OptionCheckBox::Options local;
            local.isServer = false;
            rows << new OptionCheckBox(_window, QStringLiteral("Automatically record outgoing sessions"),
                                       QStringLiteral("allow-auto-record-outgoing"), local);
        }
        // Captures by reference, which holds because the lambda is called only inside record().
        // The click handlers made in it run later, so they take copies and guarded pointers.
        auto dirRow = [&](const QString &labelKey, const QString &dir, bool change) {
            auto *row = new QWidget;
            row->setObjectName(QStringLiteral("recordDir:") + labelKey);
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 4, 0, 4);
            auto *label = new QLabel(translate(_window, labelKey) + u':', row);
            label->setTextFormat(Qt::PlainText);
            layout->addWidget(label);
            auto *text = directoryText(dir, row);
            text->setObjectName(QStringLiteral("recordDirText"));
            // The label owns its filter, and the filter keeps its own copy of the path.
            if (text->property("opensFolder").toBool())
                text->installEventFilter(new FolderOpener(dir, text));
            layout->addWidget(text, 1);
            if (change) {
                auto *button = new QPushButton(translate(_window, QStringLiteral("Change")), row);
                button->setObjectName(QStringLiteral("changeRecordDir"));
                styleRaisedButton(button);
                // A fixed directory still shows its Change button, but disabled.
                button->setEnabled(!isOptionFixed(_window, QStringLiteral("video-save-directory")));
                QPointer<WindowContext> window = _windowGuard;
                QPointer<GeneralTab> self(this);
                connect(button, &QPushButton::clicked, this, [self, window, dir] {
                    if (!self)
                        return;
                    // open() returns at once, so the choice arrives through fileSelected, and a
                    // cancelled dialog changes nothing. The picker deletes itself on closing, and
                    // as a child of the tab it also goes when the tab does.
                    auto *picker = new QFileDialog(self, QString(), dir);
                    picker->setFileMode(QFileDialog::Directory);
                    picker->setOption(QFileDialog::ShowDirsOnly);
                    picker->setAttribute(Qt::WA_DeleteOnClose);
                    connect(picker, &QFileDialog::fileSelected, self, [self, window](const QString &chosen) {
                        if (!window || chosen.isEmpty())
                            return;
                        runDetached([](QPointer<WindowContext> w, QPointer<GeneralTab> t, QString path) -> Task<void> {
                            if (!w)
                                co_return;
                            co_await w->coreBridge().binding().mainSetLocalOption(QStringLiteral("video-save-directory"), path);
                            if (t)
                                t->scheduleRebuild();
                        }(window, self, chosen));
                    });
                    picker->open();
                });
                layout->addWidget(button);
            }
            return row;
        };
        // Installed with both directions gives two rows: Incoming with the service's directory and
        // no button, and Outgoing with the user's directory and Change. The other cases give one
        // row named Directory: the service's for an installed incoming-only client, the user's for
        // the rest.
        if (installed && !outgoingOnly)
            rows << dirRow(incomingOnly ? QStringLiteral("Directory") : QStringLiteral("Incoming"), serviceDir, false);
        if (!(installed && incomingOnly))
            rows << dirRow((!installed || outgoingOnly) ? QStringLiteral("Directory") : QStringLiteral("Outgoing"), userDir, true);
        return settingsCard(_window, QStringLiteral("Recording"), rows);
    }

    // Shows a button that clears the saved screen selection, but only when the core returns a
    // token for it. Without a token, or when reading it fails, the holder stays empty.
    void wayland(QVBoxLayout *column)
    {
        auto *holder = laterCardHolder(QStringLiteral("waylandHolder"));
        column->addWidget(holder);
        QPointer<WindowContext> window = _windowGuard;
        QPointer<QWidget> h = holder;
        QPointer<GeneralTab> self(this);
        runDetached([](QPointer<WindowContext> w, QPointer<QWidget> target, QPointer<GeneralTab> tab) -> Task<void> {
            if (!w)
                co_return;
            QString token;
            try {
                token = co_await whileAlive(w, w->coreBridge().binding().mainHandleWaylandScreencastRestoreToken(
                                                   QStringLiteral("wayland-restore-token"), QStringLiteral("get")));
            } catch (const std::exception &e) {
                debugPrint(QStringLiteral("Failed to read the Wayland selection: ") + QString::fromUtf8(e.what()));
                co_return;
            }
            if (!target || token.isEmpty())
                co_return;
            // The error colour is made partly transparent for the button's background.
            QColor error = MyTheme::current().error;
            error.setAlphaF(0.75f);
            auto *button = settingsButton(
                *w, QStringLiteral("Clear Wayland screen selection"),
                [w, tab] {
                    if (!w)
                        return;
                    auto *text = new QLabel(translate(*w, QStringLiteral("confirm_clear_Wayland_screen_selection_tip")));
                    text->setTextFormat(Qt::PlainText);
                    text->setWordWrap(true);
                    // The buttons come back as cancel, then ok. Both handlers check the window
                    // again, since they run whenever the user answers.
                    const auto [cancel, ok] = cancelOkButtons(
                        *w,
                        [w] {
                            if (w)
                                w->dialogManager().dismissAll();
                        },
                        [w, tab] {
                            if (!w)
                                return;
                            runDetached([](QPointer<WindowContext> win, QPointer<GeneralTab> t) -> Task<void> {
                                if (!win)
                                    co_return;
                                const QString answer = co_await win->coreBridge().binding().mainHandleWaylandScreencastRestoreToken(
                                    QStringLiteral("wayland-restore-token"), QStringLiteral("clear"));
                                // This wait does not go through whileAlive, so the window has to
                                // be checked again before it is used.
                                if (!win)
                                    co_return;
                                // The question is dismissed before the answer is looked at. In the
                                // other order dismissAll would take the error box away too.
                                win->dialogManager().dismissAll();
                                // A non-empty answer is the error text to show, and the tab is
                                // then left as it was. An empty one means the token is cleared,
                                // and the rebuild reads it again and leaves the card out. A window
                                // without a session passes a null id.
                                if (!answer.isEmpty())
                                    msgBox(*win, windowSession(*win) ? windowSession(*win)->sessionId : QUuid(), QStringLiteral("custom-nocancel"),
                                           QStringLiteral("Error"), answer, QString(), win->dialogManager());
                                else if (t)
                                    t->scheduleRebuild();
                            }(w, tab));
                        });
                    // This question puts OK before Cancel.
                    msgBoxCommon(*w, w->dialogManager(), QStringLiteral("Confirmation"), text, {ok, cancel});
                },
                QStringLiteral("clear_Wayland_screen_selection_tip"), true, QStringLiteral("background-color: %1;").arg(MyTheme::css(error)));
            target->layout()->addWidget(settingsCard(*w, QStringLiteral("Wayland"), {button}));
        }(window, h, self));
    }

    // Collects the remaining switches. The two flags decide which rows exist, and the order of the
    // appends is the order on the card.
    QWidget *other(bool outgoingOnly, bool incomingOnly)
    {
        TessavonImpl &impl = _window.coreBridge().binding();
        QList<QWidget *> rows;
        OptionCheckBox::Options local;
        local.isServer = false;
        if (!incomingOnly)
            rows << new OptionCheckBox(_window, QStringLiteral("Confirm before closing multiple tabs"), QStringLiteral("enable-confirm-closing-tabs"),
                                       local);
        rows << new OptionCheckBox(_window, QStringLiteral("Adaptive bitrate"), QStringLiteral("enable-abr"));
        if (!outgoingOnly) {
            // The row goes into the list while still empty, so it keeps its place before the later
            // switches although the core answers after the card is built.
            auto *wallpaper = new QWidget;
            wallpaper->setObjectName(QStringLiteral("wallpaperRow"));
            auto *layout = new QVBoxLayout(wallpaper);
            layout->setContentsMargins(0, 0, 0, 0);
            rows << wallpaper;
            QPointer<WindowContext> window = _windowGuard;
            QPointer<QWidget> h = wallpaper;
            QPointer<GeneralTab> self(this);
            runDetached([](QPointer<WindowContext> w, QPointer<QWidget> target, QPointer<GeneralTab> tab) -> Task<void> {
                if (!w)
                    co_return;
                bool supported = false;
                try {
                    supported = co_await whileAlive(w, w->coreBridge().binding().mainSupportRemoveWallpaper());
                } catch (const std::exception &e) {
                    debugPrint(QStringLiteral("Failed to ask for wallpaper support: ") + QString::fromUtf8(e.what()));
                    co_return;
                }
                // Without support the row stays in the card as an empty widget.
                if (!target || !tab || !supported)
                    co_return;
                OptionCheckBox::Options o;
                // Switching the option asks for a rebuild, because the Test button exists only
                // while the option is on.
                o.update = [tab](bool) {
                    if (tab)
                        tab->scheduleRebuild();
                };
                target->layout()->addWidget(
                    new OptionCheckBox(*w, QStringLiteral("Remove wallpaper during incoming sessions"), QStringLiteral("allow-remove-wallpaper"), o));
                if (mainGetBoolOptionSync(*w, QStringLiteral("allow-remove-wallpaper"))) {
                    // The same 5 goes to the countdown and to the core's test call; change the two
                    // together, or the button comes back at a time that no longer fits the test.
                    auto *test = new CountDownButton(
                        translate(*w, QStringLiteral("Test")), 5,
                        [w] {
                            if (w)
                                runDetached(w->coreBridge().binding().mainTestWallpaper(5));
                        },
                        target);
                    // Keeps the button at its natural width instead of letting the column stretch
                    // it.
                    test->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
                    // Raised like the tab's other buttons: the plain button's light face had
                    // no visible edge on the light card.
                    styleRaisedButton(test);
                    target->layout()->addWidget(test);
                }
            }(window, h, self));
        }
        if (!incomingOnly) {
            rows << new OptionCheckBox(_window, QStringLiteral("Open connection in new tab"), QStringLiteral("enable-open-new-connections-in-tabs"),
                                       local);
            OptionCheckBox::Options texture;
            QPointer<WindowContext> window = _windowGuard;
            // This box reads its state from a call of its own, not from the option text. With the
            // window gone it reads as off.
            texture.optGetter = [window] { return window && window->coreBridge().binding().mainGetUseTextureRender(); };
            texture.optSetter = [window](QString key, bool v) -> Task<void> {
                if (window)
                    co_await window->coreBridge().binding().mainSetLocalOption(key, v ? QStringLiteral("Y") : QStringLiteral("N"));
            };
            auto *tex = new OptionCheckBox(_window, QStringLiteral("Use texture rendering"), QStringLiteral("use-texture-render"), texture);
            tex->setToolTip(translate(_window, QStringLiteral("texture_render_tip")));
            rows << tex;
            // A custom client does not get the update switch.
            if (!isCustomClient(_window))
                rows << new OptionCheckBox(_window, QStringLiteral("Check for software update on startup"), QStringLiteral("enable-check-update"),
                                           local);
            // Inside the incomingOnly check, so this row needs a client that allows both
            // directions.
            if (!outgoingOnly)
                rows << new OptionCheckBox(_window, QStringLiteral("Capture screen using DirectX"), QStringLiteral("enable-directx-capture"));
        }
        // The core decides whether this option is shown at all, whichever directions the client
        // allows.
        if (impl.mainShowOption(QStringLiteral("allow-linux-headless")))
            rows << new OptionCheckBox(_window, QStringLiteral("Allow linux headless"), QStringLiteral("allow-linux-headless"));
        return settingsCard(_window, QStringLiteral("Other"), rows);
    }

    // Belongs to the tab and not to the button, because the rebuild that follows each change makes
    // a new button, which has to start from this value.
    ObservableBool _serviceBtnEnabled{true};
};

} // namespace

// The way to create the tab from outside, as its class is local to this source.
SettingsTab *createGeneralTab(WindowContext &window, QWidget *parent)
{
    return new GeneralTab(window, parent);
}
