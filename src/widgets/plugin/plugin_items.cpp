/*
 * Turns plugin models into widgets and menu entries: rows of buttons and check boxes, actions in
 * the remote toolbar's display menu, and plain title rows. Both the item and the menu are rebuilt
 * whole when a model signals a change, so what they show is a snapshot of that moment. Clicks do
 * not alter the shown state themselves; they send an event through the plugin state, and a check
 * box event carries the opposite of the value shown.
 */
#include "widgets/plugin/plugin_items.h"
#include "foundation/language_switch.h"

#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "models/session/session.h"
#include "models/plugin/plugin_models.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <QVBoxLayout>

namespace {

// A check box row whose box and label only report a click: the shown state changes when
// the core reports the new value.
class ReportingCheckRow : public QWidget {
public:
    ReportingCheckRow(bool checked, const QString &label, std::function<void()> onClick, QWidget *parent)
        : QWidget(parent), _onClick(std::move(onClick))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 0, 0, 0);
        row->setSpacing(5);
        _box = new QCheckBox(this);
        _box->setChecked(checked);
        _box->setFocusPolicy(Qt::NoFocus);
        // The box lets mouse events fall through to the row and takes no focus, so neither a click
        // nor the keyboard can toggle it directly.
        _box->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(_box);
        auto *text = new QLabel(label, this);
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("pluginCheckboxLabel"));
        // A plugin's long label wraps inside the card instead of running past its edge.
        text->setWordWrap(true);
        row->addWidget(text, 1);
        setCursor(Qt::PointingHandCursor);
    }
    QCheckBox *box() const { return _box; }

protected:
    // Accepting the press makes this row the receiver of the matching release; QWidget would
    // otherwise pass the press on to the parent.
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // Releasing outside the row calls the click off.
        if (rect().contains(e->position().toPoint()) && _onClick)
            _onClick();
    }

private:
    QCheckBox *_box;
    std::function<void()> _onClick;
};

// A plugin's button: a label too long for the card is cut with an ellipsis, the whole label
// in its tool tip.
class ElidingButton : public QPushButton {
public:
    ElidingButton(const QString &text, QWidget *parent) : QPushButton(text, parent), _full(text) {}
    // The size for the whole label, whatever is shown at the moment. With 20 pixels of frame, a
    // full label of 200 and a shown one of 80, the base hint is 100 and the result 100 + 200 - 80
    // = 220. Without this a shortened button would ask only for its shortened width and not grow
    // back.
    QSize sizeHint() const override
    {
        const QSize hint = QPushButton::sizeHint();
        return {hint.width() + fontMetrics().horizontalAdvance(_full) - fontMetrics().horizontalAdvance(text()), hint.height()};
    }
    // Allows shrinking down to the frame plus a few letters and an ellipsis. A label shorter than
    // that keeps its full width as the minimum.
    QSize minimumSizeHint() const override
    {
        return {std::min(sizeHint().width(),
                         sizeHint().width() - fontMetrics().horizontalAdvance(_full) + fontMetrics().horizontalAdvance(QStringLiteral("Www…"))),
                QPushButton::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QPushButton::resizeEvent(e);
        // The hint minus the full label leaves the frame, so room is what remains for text: at a
        // width of 120 with a frame of 20 it is 100, and a label of 200 is cut.
        const int room = width() - (sizeHint().width() - fontMetrics().horizontalAdvance(_full));
        const QString shown =
            room >= fontMetrics().horizontalAdvance(_full) ? _full : fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, room));
        // The size hint does not depend on the shown text, so changing it here does not change the
        // width the layout is asked for.
        if (shown != text())
            setText(shown);
        setToolTip(shown == _full ? QString() : _full);
    }

private:
    QString _full;
};

} // namespace

PluginItem::PluginItem(WindowContext &window, QString pluginId, QString peerId, QString location, PluginModel *model, QWidget *parent)
    : QWidget(parent), _window(window), _pluginId(std::move(pluginId)), _peerId(std::move(peerId)), _location(std::move(location)), _model(model)
{
    setObjectName(QStringLiteral("pluginItem"));
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(2);
    if (_model)
        connect(_model, &PluginModel::changed, this, &PluginItem::rebuild);
    rebuild();
}

// Asks the model, not the built rows: a check box that has no value yet gets no row but still
// counts as content.
bool PluginItem::isEmpty() const
{
    return !_model || _model->isEmpty();
}

void PluginItem::rebuild()
{
    // buildCheckbox connects again for each row, so the old connections go first; otherwise each
    // rebuild would add another call per option change.
    for (const auto &c : _optionConnections)
        disconnect(c);
    _optionConnections.clear();
    // takeAt hands over the layout item but not its widget, so both are disposed of separately.
    // deleteLater keeps a row alive until control is back in the event loop, in case the rebuild
    // was set off from that row's own click.
    while (QLayoutItem *item = _column->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (!_model)
        return;
    for (const auto &element : _model->items()) {
        QWidget *w = nullptr;
        // Compares exact types, so an element of some other type, even one derived from these,
        // gets no row.
        if (typeid(*element) == typeid(UiButton))
            w = buildButton(element->key, element->text);
        else if (typeid(*element) == typeid(UiCheckbox))
            w = buildCheckbox(element->key, element->text);
        if (w)
            _column->addWidget(w);
    }
}

QWidget *PluginItem::buildButton(const QString &key, const QString &text)
{
    auto *button = new ElidingButton(text, this);
    button->setObjectName(QStringLiteral("pluginButton_") + key);
    // The plugin's own words: a language switch leaves them as they are.
    keepTextOnLanguageSwitch(button);
    // The hint is the upper limit: the button may shrink in a narrow card, where its label is cut,
    // but does not stretch beyond the full label.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Styled now, so the first layout already knows the button's real height.
    button->ensurePolished();
    QPointer<WindowContext> window = &_window;
    // A button has no state to report, so its event carries no value.
    connect(button, &QPushButton::clicked, this, [this, window, key] {
        if (window)
            pluginState(*window).sendEvent(_pluginId, _peerId, _location, key, std::nullopt);
    });
    return button;
}

QWidget *PluginItem::buildCheckbox(const QString &key, const QString &text)
{
    PluginState &state = pluginState(_window);
    OptionModel *option = state.getOptionModel(_location, _pluginId, _peerId, key);
    // Connected before the value is checked, so a check box without a value appears once its
    // option changes. The queued connection keeps a change signalled during a rebuild from
    // starting another one inside it.
    _optionConnections << connect(option, &OptionModel::changed, this, &PluginItem::rebuild, Qt::QueuedConnection);
    const std::optional<QString> value = state.getOption(option, _pluginId, _peerId, key);
    if (!value)
        return nullptr;
    const bool shown = ConfigItem::isTrue(value);
    QPointer<WindowContext> window = &_window;
    const QString pluginId = _pluginId, peerId = _peerId, location = _location;
    auto *row = new ReportingCheckRow(
        shown, translate(_window, text),
        [window, pluginId, peerId, location, key, shown] {
            if (window)
                pluginState(*window).sendEvent(pluginId, peerId, location, key, !shown);
        },
        this);
    row->setObjectName(QStringLiteral("pluginCheckbox_") + key);
    return row;
}

// ---- the remote toolbar's display menu ----

namespace {

// Replaces the plugin entries put in by the previous call, which are listed in added. That removal
// comes before the session check, so a refill after the session has ended leaves the menu without
// plugin entries.
void fillPluginActions(QMenu *menu, WindowContext &window, QPointer<Session> session, const QString &peerId, const std::function<void()> &dismiss,
                       QList<QPointer<QAction>> &added)
{
    for (const auto &a : added)
        if (a) {
            // Taken out at once, because deleteLater alone would leave the old entry in the menu
            // until the event loop runs. Entries already destroyed elsewhere read as null and are
            // skipped.
            menu->removeAction(a);
            a->deleteLater();
        }
    added.clear();
    if (!session)
        return;
    PluginState &state = pluginState(window);
    LocationModel *loc = state.getLocationModel();
    if (!loc)
        return;
    QPointer<WindowContext> guard = &window;
    bool separated = false;
    // Adds the separator just before the first plugin entry, so a menu without any gets none. It
    // goes into added as well and is removed with the rest on a refill.
    auto separate = [&] {
        if (separated)
            return;
        separated = true;
        added << menu->addSeparator();
    };
    for (const auto &[pluginId, model] : loc->pluginModels()) {
        if (!model)
            continue;
        for (const auto &element : model->items()) {
            // Copies for the click handlers, which run long after this loop has ended.
            const QString key = element->key;
            const QString id = pluginId;
            if (typeid(*element) == typeid(UiButton)) {
                auto *a = new QAction(element->text, menu);
                a->setObjectName(QStringLiteral("plugin:") + pluginId + u':' + key);
                separate();
                QObject::connect(a, &QAction::triggered, a, [guard, id, peerId, key, dismiss] {
                    if (dismiss)
                        dismiss();
                    if (guard)
                        pluginState(*guard).sendEvent(id, peerId, kLocationClientRemoteToolbarDisplay, key, std::nullopt);
                });
                menu->addAction(a);
                added << a;
            } else if (typeid(*element) == typeid(UiCheckbox)) {
                OptionModel *option = state.getOptionModel(kLocationClientRemoteToolbarDisplay, pluginId, peerId, key);
                const std::optional<QString> value = state.getOption(option, pluginId, peerId, key);
                if (!value)
                    continue;
                auto *a = new QAction(element->text, menu);
                a->setObjectName(QStringLiteral("plugin:") + pluginId + u':' + key);
                a->setCheckable(true);
                separate();
                const bool shown = ConfigItem::isTrue(value);
                a->setChecked(shown);
                // Qt toggles a checkable action before it emits triggered, so the handler first
                // sets the mark back. setChecked does not emit triggered, so this does not call
                // the handler again.
                QObject::connect(a, &QAction::triggered, a, [a, guard, id, peerId, key, dismiss, shown] {
                    // The entry shows what the core reports, not the click.
                    a->setChecked(shown);
                    if (dismiss)
                        dismiss();
                    if (guard)
                        pluginState(*guard).sendEvent(id, peerId, kLocationClientRemoteToolbarDisplay, key, !shown);
                });
                menu->addAction(a);
                added << a;
            }
        }
    }
}

} // namespace

void appendPluginDisplayMenuEntries(QMenu *menu, WindowContext &window, QPointer<Session> session, const QString &peerId, std::function<void()> dismiss)
{
    if (!menu || !session)
        return;
    // Shared by the first fill and every later refill, so each one knows which entries the last
    // one added.
    auto added = std::make_shared<QList<QPointer<QAction>>>();
    fillPluginActions(menu, window, session, peerId, dismiss, *added);
    PluginState &state = pluginState(window);
    QPointer<QMenu> m = menu;
    QPointer<WindowContext> guard = &window;
    // New entries are appended at the end of the menu. The connections use the menu as their
    // context and end with it.
    auto refill = [m, guard, session, peerId, dismiss, added] {
        if (m && guard)
            fillPluginActions(m, *guard, session, peerId, dismiss, *added);
    };
    // The location's model may appear later, and plugins come and go while the menu is open.
    auto connectLocation = [menu, refill](LocationModel *loc) {
        QObject::connect(loc, &LocationModel::changed, menu, refill);
        for (const auto &[id, model] : loc->pluginModels())
            if (model)
                QObject::connect(model, &PluginModel::changed, menu, refill);
    };
    if (LocationModel *loc = state.getLocationModel())
        connectLocation(loc);
}

// ---- the home page's entry rows ----

namespace {

// A title row with an arrow painted at its right end. The 14 pixels of spacing keep the label
// clear of the arrow.
class EntryRow : public QWidget {
public:
    EntryRow(const QString &title, QWidget *parent) : QWidget(parent)
    {
        setFixedHeight(25);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(title, this);
        label->setTextFormat(Qt::PlainText);
        row->addWidget(label, 1);
        row->addSpacing(14);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::WindowText), 1.4));
        // In a row 200 wide and 25 high the centre is (194, 12.5), and the strokes run from
        // (191.5, 8.5) to the tip at (195.5, 12.5) and back to (191.5, 16.5).
        const QPointF c(width() - 6, height() / 2.0);
        p.drawLine(c + QPointF(-2.5, -4), c + QPointF(1.5, 0));
        p.drawLine(c + QPointF(1.5, 0), c + QPointF(-2.5, 4));
    }
};

} // namespace

// Reads the entries once; the rows do not follow later changes, so the caller has to build them
// anew. Without entries the box is returned hidden rather than as null.
QWidget *buildPluginEntryRows(WindowContext &window, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("pluginEntryRows"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    PluginUiManager &ui = pluginState(window).uiManager();
    for (const QString &title : ui.entries())
        column->addWidget(new EntryRow(title, box));
    box->setVisible(!ui.entries().isEmpty());
    return box;
}
