// The Plugin tab: one card per plugin the core lists, installed ones first.
#include "desktop/pages/settings_tabs.h"

#include "common/my_theme.h"
#include "common/translate.h"
#include "common/widgets/setting_widgets.h"
#include "common/widgets/toolbar.h"
#include "common/window_context.h"
#include "desktop/pages/desktop_setting_page.h"
#include "models/native_model.h"
#include "plugin/plugin_items.h"
#include "plugin/plugin_manager.h"
#include "plugin/plugin_models.h"
#include "tessavon_impl.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// The card of one plugin: name and version, install, update, uninstall, enable and disable,
// author and description, and the options it describes while installed and enabled.
class DesktopSettingsCard : public QFrame {
public:
    // Only observes the plugin, which is not owned. Any change of it rebuilds the card at once,
    // whereas changes of the plugin state go through the event queue.
    DesktopSettingsCard(WindowContext &window, PluginInfo *plugin, QWidget *parent = nullptr)
        : QFrame(parent), _window(&window), _plugin(plugin)
    {
        setObjectName(QStringLiteral("pluginCard:") + plugin->meta.id);
        setMaximumWidth(540);
        setFrameShape(QFrame::StyledPanel);
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(15, 10, 15, 10);
        connect(plugin, &PluginInfo::changed, this, &DesktopSettingsCard::rebuild);
        connect(&pluginState(window), &PluginState::elementsChanged, this, [this] {
            // The signal is not tied to one plugin, so the card compares its own model with the
            // one it shows. If the model appears after the card was built, null differs from the
            // new pointer and a rebuild adds the options.
            if (_plugin && _window && pluginState(*_window).getPluginModel(_plugin->meta.id) != _shownModel)
                rebuildLater();
        });
        rebuild();
    }

    bool enabled() const { return _enabled; }

    // Discards the whole content and builds it again from the current state, so no label or button
    // needs updating by itself. What must survive a rebuild, such as the expanded state, has to
    // live in a field.
    void rebuild()
    {
        // Once the plugin or the window is gone, the card keeps what it last showed.
        if (!_plugin || !_window)
            return;
        // Widgets go through deleteLater because a rebuild can start from the click of a button
        // that is itself being removed; deleting it at once would destroy the sender inside its
        // own signal.
        while (QLayoutItem *item = _column->takeAt(0)) {
            if (QLayout *l = item->layout()) {
                // Deleting the item afterwards as well would free the same object twice, hence the
                // continue.
                deleteLayout(l); // the item is the layout itself
                continue;
            }
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        WindowContext &window = *_window;
        TessavonImpl &impl = window.platformFFI().ffiBind();
        const QString id = _plugin->meta.id;
        // Asked from the core on every rebuild, so the field mirrors the core's answer and is not
        // switched locally.
        _enabled = impl.pluginIsEnabled(id);
        const bool installed = _plugin->installed();
        // Stays null unless the options are built below, so a card without options counts as
        // showing no model.
        _shownModel = nullptr;

        auto *header = new QHBoxLayout;
        auto *name = new QLabel(_plugin->meta.name);
        name->setObjectName(QStringLiteral("pluginName"));
        // The texts come from the plugin's metadata; as plain text, any markup in them is shown
        // literally instead of being rendered.
        name->setTextFormat(Qt::PlainText);
        QFont nf = name->font();
        nf.setPixelSize(20);
        name->setFont(nf);
        header->addWidget(name);
        header->addSpacing(5);
        auto *version = new QLabel(_plugin->meta.version);
        version->setObjectName(QStringLiteral("pluginVersion"));
        version->setTextFormat(Qt::PlainText);
        QFont vf = version->font();
        vf.setPixelSize(12);
        version->setFont(vf);
        header->addWidget(version, 0, Qt::AlignBottom);
        header->addStretch(1);
        QPointer<WindowContext> guard = _window;
        QPointer<PluginInfo> plugin = _plugin;
        auto installAction = [guard, plugin] {
            if (guard && plugin)
                spawnTask(guard->platformFFI().ffiBind().pluginInstall(plugin->meta.id, !plugin->installed()));
        };
        auto *install = new QPushButton(translate(window, installed ? QStringLiteral("Uninstall") : QStringLiteral("Install")));
        install->setObjectName(QStringLiteral("pluginInstallButton"));
        styleRaisedButton(install);
        connect(install, &QPushButton::clicked, this, installAction);
        if (installed) {
            if (_plugin->needUpdate()) {
                auto *update = new QPushButton(translate(window, QStringLiteral("Update")));
                update->setObjectName(QStringLiteral("pluginUpdateButton"));
                styleRaisedButton(update);
                connect(update, &QPushButton::clicked, this, installAction);
                header->addWidget(update);
                header->addSpacing(10);
            }
            header->addWidget(install);
            header->addSpacing(10);
            auto *enable = new QPushButton(translate(window, _enabled ? QStringLiteral("Disable") : QStringLiteral("Enable")));
            enable->setObjectName(QStringLiteral("pluginEnableButton"));
            styleRaisedButton(enable);
            QPointer<DesktopSettingsCard> self(this);
            // Works from the state the card displays: with _enabled true, the button reads
            // "Disable", the plugin is first cleared in the windows and pluginEnable then gets
            // false. With _enabled false, the clearing is skipped and it gets true.
            connect(enable, &QPushButton::clicked, this, [self, guard, plugin] {
                if (!self || !guard || !plugin)
                    return;
                if (self->_enabled)
                    PluginState::clearPluginInEveryWindow(plugin->meta.id);
                guard->platformFFI().ffiBind().pluginEnable(plugin->meta.id, !self->_enabled);
                // Reads the state back from the core, which also switches the button's label.
                self->rebuild();
            });
            header->addWidget(enable);
        } else {
            header->addWidget(install);
        }
        _column->addLayout(header);
        // An empty progress text means there is nothing to report, and the row is left out.
        if (!_plugin->progress.isEmpty()) {
            auto *progress = new QLabel(_plugin->progress);
            progress->setObjectName(QStringLiteral("pluginProgress"));
            progress->setTextFormat(Qt::PlainText);
            progress->setStyleSheet(QStringLiteral("color: %1;").arg(MyTheme::css(QColor::fromRgba(kSettingsAccent))));
            _column->addWidget(progress);
        }

        auto *author = new QLabel(_plugin->meta.author);
        author->setObjectName(QStringLiteral("pluginAuthor"));
        author->setTextFormat(Qt::PlainText);
        _column->addWidget(author);
        auto *description = new QLabel(_plugin->meta.description);
        description->setObjectName(QStringLiteral("pluginDescription"));
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        _column->addWidget(description);

        if (installed && _enabled) {
            auto *options = new QWidget;
            options->setObjectName(QStringLiteral("pluginOptions"));
            auto *optionsColumn = new QVBoxLayout(options);
            optionsColumn->setContentsMargins(0, 4, 0, 0);
            auto *toggle = new QToolButton(options);
            toggle->setObjectName(QStringLiteral("pluginOptionsToggle"));
            toggle->setText(translate(window, QStringLiteral("Options")));
            toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            toggle->setArrowType(_expanded ? Qt::DownArrow : Qt::RightArrow);
            toggle->setAutoRaise(true);
            optionsColumn->addWidget(toggle);
            auto *body = new QWidget(options);
            body->setObjectName(QStringLiteral("pluginOptionsBody"));
            auto *bodyColumn = new QVBoxLayout(body);
            bodyColumn->setContentsMargins(10, 0, 0, 0);
            // Remembered even when null, as this is the value later state changes are compared
            // with.
            _shownModel = pluginState(window).getPluginModel(id);
            if (PluginModel *model = _shownModel)
                bodyColumn->addWidget(new PluginItem(window, id, QString(), kLocationHostMainSettingsPlugin, model, body));
            body->setVisible(_expanded);
            optionsColumn->addWidget(body);
            QPointer<DesktopSettingsCard> self(this);
            // Folding only hides the body and turns the arrow, without a rebuild, so the option
            // widgets stay as they are. The raw pointers hold because toggle and body share one
            // parent and go away together.
            connect(toggle, &QToolButton::clicked, this, [self, toggle, body] {
                if (!self)
                    return;
                self->_expanded = !self->_expanded;
                body->setVisible(self->_expanded);
                toggle->setArrowType(self->_expanded ? Qt::DownArrow : Qt::RightArrow);
            });
            _column->addWidget(options);
        }
    }

protected:
    // The description wraps: the layout's first guess at the card's height is one line short
    // and cut off the last option. The card keeps the height its width needs.
    bool event(QEvent *e) override
    {
        // The base class handles the event first, so the height is measured after the frame has
        // processed the new size or layout.
        const bool handled = QFrame::event(e);
        if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::Resize)
            fitHeight();
        return handled;
    }

private:
    // The wrapped description makes the height depend on the width: if the column needs 180 pixels
    // at the current width, 180 becomes the minimum height, and a wider card may lower it again.
    // An unchanged value is skipped, since setting a new one causes another layout pass.
    void fitHeight()
    {
        if (!_column->hasHeightForWidth())
            return;
        const int h = _column->totalHeightForWidth(width());
        if (h > 0 && h != minimumHeight())
            setMinimumHeight(h);
    }
    // Queued, so the code that emitted the signal finishes before widgets are replaced. The call
    // is bound to the card and is dropped if the card is destroyed first.
    void rebuildLater()
    {
        QMetaObject::invokeMethod(this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
    // Empties nested layouts depth first and then deletes the layout itself. Deleting a layout
    // does not delete the widgets it arranged, as they belong to their parent widget, so each is
    // scheduled separately.
    static void deleteLayout(QLayout *layout)
    {
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QLayout *l = item->layout()) {
                deleteLayout(l);
                continue;
            }
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        delete layout;
    }

    // Guarded pointers, because queued calls and click handlers can run after the window or the
    // plugin has gone.
    QPointer<WindowContext> _window;
    QPointer<PluginInfo> _plugin;
    QVBoxLayout *_column;
    bool _enabled = false;
    // Kept here because the toggle and the body are recreated on every rebuild; a folded card
    // stays folded.
    bool _expanded = true;
    QPointer<PluginModel> _shownModel;
};

namespace {

// Shows one card per entry of the plugin manager's list and refills itself only when that list
// differs. Showing the tab asks the core to reload; the result arrives later through the manager's
// change signal, not from the request itself.
class PluginTab : public SettingsTab {
public:
    PluginTab(WindowContext &window, QWidget *parent) : SettingsTab(window, QStringLiteral("settingsPluginTab"), parent)
    {
        PluginManager &manager = pluginState(window).manager();
        connect(&manager, &PluginManager::changed, this, [this] {
            // Progress of one plugin rebuilds only its card; a new list rebuilds the list.
            if (currentList() != _shown)
                fillList();
        });
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        SettingsTab::showEvent(event);
        // Every visit asks the core for the list again.
        if (_windowGuard && _windowGuard->platformFFI().hasFfiBind())
            spawnTask(_window.platformFFI().ffiBind().pluginListReload());
    }

    // The list widget and its layout must exist before fillList runs, which returns early without
    // them.
    void build(QVBoxLayout *column) override
    {
        _list = new QWidget;
        _list->setObjectName(QStringLiteral("pluginList"));
        auto *layout = new QVBoxLayout(_list);
        layout->setContentsMargins(15, 0, 0, 15);
        layout->setSpacing(0);
        column->addWidget(_list);
        fillList();
    }

private:
    // Returns the manager's own pointers, so comparing two lists compares identity and order, not
    // content: from A, B to B, A counts as a new list, while a new progress text in A does not.
    QList<PluginInfo *> currentList() const { return pluginState(_window).manager().plugins(); }

    void fillList()
    {
        if (!_list)
            return;
        // The cast relies on build having given the list a QVBoxLayout.
        auto *layout = static_cast<QVBoxLayout *>(_list->layout());
        // Spacers and cards alternate in this layout. A spacer has no widget, so only its item is
        // deleted; a card is also scheduled for deletion.
        while (QLayoutItem *item = layout->takeAt(0)) {
            if (QWidget *w = item->widget())
                w->deleteLater();
            delete item;
        }
        // Stored before the cards are made, so the next change signal is compared with the list
        // they were built from.
        _shown = currentList();
        for (PluginInfo *plugin : _shown) {
            auto *card = new DesktopSettingsCard(_window, plugin, _list);
            layout->addSpacing(15);
            layout->addWidget(card);
        }
    }

    QPointer<QWidget> _list;
    // Kept for comparison with the next list; its pointers may be stale by then and must not be
    // dereferenced.
    QList<PluginInfo *> _shown;
};

} // namespace

SettingsTab *createPluginTab(WindowContext &window, QWidget *parent)
{
    return new PluginTab(window, parent);
}
