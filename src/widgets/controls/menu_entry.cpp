/*
 * Turns menu entries into popup rows and runs their actions. showMenuEntries gives the popup a
 * builder, which calls build on each entry in order. The state of a row lives in shared
 * ObservableBool objects: the row reads them when it is built and then follows their changed
 * signals. A click on a switch therefore goes to setOption, and the check box moves only when the
 * new value comes back through the observable. Handlers hold a shared pointer to their entry where
 * one exists, because a write may finish after the menu has closed.
 */
#include "widgets/controls/menu_entry.h"

#include "widgets/controls/control_text.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace {

constexpr int kRowHeight = 20;

// Both parameters are taken by value, so they live in the coroutine's frame and the read can
// finish after the entry is gone.
Task<void> readInto(MenuEntrySwitch::Reader reader, std::shared_ptr<ObservableBool> target)
{
    const bool value = co_await reader();
    target->setValue(value);
}

// Keeps the entry alive while its option is written.
Task<void> setOptionDetached(std::shared_ptr<MenuEntrySwitchBase> entry, bool value)
{
    co_await entry->setOption(value);
}

// A text button of a menu row: flat, hover tint, no action while disabled.
class MenuRowButton : public QAbstractButton {
public:
    explicit MenuRowButton(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(kRowHeight);
        _layout = new QHBoxLayout(this);
        _layout->setSpacing(8);
    }
    QHBoxLayout *rowLayout() const { return _layout; }
    // The size comes from the layout, since the button has no text or icon of its own; the height
    // never drops below kRowHeight.
    QSize sizeHint() const override { return _layout->sizeHint().expandedTo(QSize(0, kRowHeight)); }
    QSize minimumSizeHint() const override { return _layout->minimumSize(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!isEnabled() || !underMouseOrHover())
            return;
        QPainter p(this);
        QColor c = palette().color(QPalette::Highlight);
        c.setAlpha(isDown() ? 50 : 24);
        p.fillRect(rect(), c);
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) {
            _hover = e->type() == QEvent::HoverEnter;
            update();
        }
        return QAbstractButton::event(e);
    }

private:
    bool underMouseOrHover() const { return _hover; }
    QHBoxLayout *_layout;
    bool _hover = false;
};

} // namespace

MenuTextStyle MenuEntryBase::enabledStyle(const QWidget *context)
{
    // A null context, such as a guarded widget that has since been destroyed, falls back to the
    // application's palette.
    const QPalette palette = context ? context->palette() : QApplication::palette();
    return MenuTextStyle{palette.color(QPalette::WindowText), 14, 400};
}

MenuTextStyle MenuEntryBase::disabledStyle()
{
    return MenuTextStyle{QColor(Qt::gray), 14, 400};
}

void MenuEntryBase::applyStyle(QWidget *label, const MenuTextStyle &style)
{
    if (!label)
        return;
    QFont font = label->font();
    font.setPixelSize(int(std::lround(style.size)));
    font.setWeight(QFont::Weight(style.weight));
    label->setFont(font);
    QPalette p = label->palette();
    // Both colour roles are set, so the colour holds whether a widget draws its text with
    // WindowText or with Text.
    p.setColor(QPalette::WindowText, style.color);
    p.setColor(QPalette::Text, style.color);
    label->setPalette(p);
    label->setProperty("menuTextColor", style.color);
}

void MenuEntryBase::closeMenu(PopupMenuHost *host)
{
    // onClosed runs only if a menu was really popped, not whenever an entry is chosen.
    if (closeOnSelect && host && host->canPop()) {
        host->pop();
        if (onClosed)
            onClosed();
    }
}

QList<PopupMenuEntry> buildMenuItems(QWidget *context, PopupMenuHost *host, const QList<std::shared_ptr<MenuEntryBase>> &entries,
                                     const MenuConfig &config)
{
    QList<PopupMenuEntry> items;
    for (const auto &entry : entries)
        items += entry->build(context, host, config);
    return items;
}

Task<void> showMenuEntries(QWidget *context, QList<std::shared_ptr<MenuEntryBase>> entries, MenuConfig config, QRect anchor, double elevation)
{
    // The builder may run after the context widget has died; the guarded pointer then passes null
    // on to the entries. The captured list also shares ownership of the entries for as long as the
    // builder exists.
    QPointer<QWidget> ctx = context;
    // Named, not a temporary of the co_await expression (see RouteClosedAwaiter).
    PopupMenuRoute::ItemsBuilder build = [ctx, entries, config](PopupMenuHost *host) { return buildMenuItems(ctx, host, entries, config); };
    Task<void> shown = showMenu(context, std::move(build), anchor, elevation);
    co_await std::move(shown);
}

QList<PopupMenuEntry> MenuEntryDivider::build(QWidget *, PopupMenuHost *, const MenuConfig &config)
{
    return {PopupMenuEntry::divider(config.separatorHeight)};
}

MenuEntryButton::MenuEntryButton(LabelBuilder labelBuilder_, std::function<void()> onSelect_, QMargins padding_)
    : labelBuilder(std::move(labelBuilder_)), onSelect(std::move(onSelect_)), padding(padding_)
{
}

MenuEntryButton::LabelBuilder MenuEntryButton::textLabel(const QString &text)
{
    // Makes a new label on each call, because rebuildLabel deletes the old one when the enabled
    // state changes. Plain text format shows markup characters as they are.
    return [text](const MenuTextStyle &style) {
        auto *label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        MenuEntryBase::applyStyle(label, style);
        return static_cast<QWidget *>(label);
    };
}

QList<PopupMenuEntry> MenuEntryButton::build(QWidget *context, PopupMenuHost *host, const MenuConfig &config)
{
    return {PopupMenuEntry::item(buildChild(context, host, config), {}, kRowHeight, QMargins())};
}

// Builds the row with its label, then ties it to the enabled observable and to the click. The
// label is replaced on each change, since its style is chosen when it is made.
QWidget *MenuEntryButton::buildChild(QWidget *context, PopupMenuHost *host, const MenuConfig &config)
{
    // From the first build on the entry has its observable, so callers can switch it.
    if (!enabled)
        enabled = std::make_shared<ObservableBool>(true);
    auto *button = new MenuRowButton;
    button->setObjectName(QStringLiteral("menuEntryButton"));
    button->rowLayout()->setContentsMargins(padding);
    if (config.menuWidth)
        button->setFixedWidth(int(std::lround(*config.menuWidth)));
    const QPointer<QWidget> ctx = context;
    auto rebuildLabel = [button, this, ctx](bool on) {
        // The label has to stay at index 0, before the stretch. On the first call the layout is
        // empty and there is nothing to take.
        QLayoutItem *old = button->rowLayout()->takeAt(0);
        if (old) {
            delete old->widget();
            delete old;
        }
        QWidget *label = labelBuilder ? labelBuilder(on ? enabledStyle(ctx) : disabledStyle()) : nullptr;
        if (label) {
            // The label must let the mouse through, or a click on the text would not reach the
            // button.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            button->rowLayout()->insertWidget(0, label, 0, Qt::AlignLeft | Qt::AlignVCenter);
        }
        button->setEnabled(on);
        button->setProperty("entryEnabled", on);
        button->updateGeometry();
    };
    rebuildLabel(enabled->value());
    // Added after the first label, so that the label keeps index 0 and the stretch pushes it to
    // the left.
    button->rowLayout()->addStretch(1);
    // Null when no shared pointer owns the entry. Otherwise the handlers below keep the entry
    // alive for as long as the button lives.
    std::shared_ptr<MenuEntryButton> self = weak_from_this().lock();
    QObject::connect(enabled.get(), &ObservableBool::changed, button, [rebuildLabel, self](bool on) { rebuildLabel(on); });
    QObject::connect(button, &QAbstractButton::clicked, button, [this, self, host] {
        // The action is copied to a local first, so it no longer depends on the button, the
        // connection or the entry once closeMenu has run. It starts after the menu is closed.
        const auto select = onSelect;
        closeMenu(host);
        if (select)
            select();
    });
    return button;
}

MenuEntrySwitchBase::MenuEntrySwitchBase(QString label_, QMargins padding_) : label(std::move(label_)), padding(padding_) {}

QList<PopupMenuEntry> MenuEntrySwitchBase::build(QWidget *context, PopupMenuHost *host, const MenuConfig &config)
{
    // Fixed at the first build; later builds reuse this style even if the context's palette has
    // changed.
    if (!labelStyle)
        labelStyle = enabledStyle(context);
    auto *row = new MenuRowButton;
    row->setObjectName(QStringLiteral("menuEntrySwitch"));
    row->rowLayout()->setContentsMargins(padding);
    if (config.menuWidth)
        row->setFixedWidth(int(std::lround(*config.menuWidth)));
    auto *text = new QLabel(label);
    text->setTextFormat(Qt::PlainText);
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyStyle(text, *labelStyle);
    row->rowLayout()->addWidget(text, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->rowLayout()->addStretch(1);

    auto *box = new QCheckBox;
    box->setObjectName(QStringLiteral("menuEntryCheckBox"));
    box->setFocusPolicy(Qt::NoFocus);
    // Drawn at 0.8 of the normal size.
    box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 12px; height: 12px; }"));
    // One observable serves the whole row: the box follows it, and both click handlers capture it,
    // which keeps it alive with them.
    const std::shared_ptr<ObservableBool> value = current();
    box->setChecked(value->value());
    box->setEnabled(isEnabled());
    row->rowLayout()->addWidget(box, 0, Qt::AlignRight | Qt::AlignVCenter);

    std::shared_ptr<MenuEntrySwitchBase> self = weak_from_this().lock();
    QObject::connect(value.get(), &ObservableBool::changed, box, [box](bool on) {
        // Keeps a change that comes from the value from being announced by the box as a toggle.
        const QSignalBlocker block(box);
        box->setChecked(on);
    });
    if (enabled)
        QObject::connect(enabled.get(), &ObservableBool::changed, box, [box](bool on) { box->setEnabled(on); });

    // The check box shows the value, not the click: the change comes back through it.
    QObject::connect(box, &QCheckBox::clicked, box, [this, self, box, value, host](bool checked) {
        {
            const QSignalBlocker block(box);
            // Qt has already flipped the box by now. With the value false, a click arrives with
            // checked true; the box goes back to false, and true is only requested through
            // setOption.
            box->setChecked(value->value());
        }
        // Read at the time of the click, as the state may have changed since the row was built.
        if (!isEnabled())
            return;
        tryPop(host);
        // With an owner, the coroutine holds the entry until the write is done, even if closing
        // the menu drops the other references.
        if (self)
            runDetached(setOptionDetached(self, checked), QStringLiteral("setting a menu switch"));
        else
            runDetached(setOption(checked), QStringLiteral("Failed to set menu switch"));
    });
    // The row's own press follows the state the entry had when the row was built.
    if (isEnabled()) {
        QObject::connect(row, &QAbstractButton::clicked, row, [this, self, value, host] {
            // A press on the row carries no checked state, so the request is the opposite of the
            // value at that moment.
            const bool next = !value->value();
            tryPop(host);
            if (self)
                runDetached(setOptionDetached(self, next), QStringLiteral("setting a menu switch"));
            else
                runDetached(setOption(next), QStringLiteral("setting a menu switch"));
        });
    }
    return {PopupMenuEntry::item(row, {}, kRowHeight, QMargins())};
}

MenuEntrySwitch::MenuEntrySwitch(Reader readValue_, Writer writeValue_, QString label_, std::shared_ptr<ObservableBool> enabled_, QMargins padding_)
    : MenuEntrySwitchBase(std::move(label_), padding_), readValue(std::move(readValue_)), writeValue(std::move(writeValue_))
{
    closeOnSelect = true;
    enabled = std::move(enabled_);
    // The read runs detached, so a row built before it finishes shows the initial value and is
    // corrected through changed. Without a reader _current keeps that initial value.
    if (readValue)
        runDetached(readInto(readValue, _current), QStringLiteral("reading a menu switch"));
}

// Writes the value, then reads it back and shows what was stored. If true is requested but the
// store keeps false, the reader gives false and the switch stays off. Without a reader the shown
// value is not updated here.
Task<void> MenuEntrySwitch::setOption(std::optional<bool> value)
{
    if (!value)
        co_return;
    // Keep what we touch after the awaits alive, whatever happens to the entry.
    const auto reader = readValue;
    const auto shown = _current;
    if (writeValue)
        co_await writeValue(*value);
    if (!reader)
        co_return;
    const bool stored = co_await reader();
    if (stored != shown->value())
        shown->setValue(stored);
}

MenuEntrySwitchSync::MenuEntrySwitchSync(Writer writeValue_, std::shared_ptr<ObservableBool> current_, QString label_, bool closeOnSelect_,
                                         std::shared_ptr<ObservableBool> enabled_, QMargins padding_)
    : MenuEntrySwitchBase(std::move(label_), padding_), writeValue(std::move(writeValue_)),
      _current(current_ ? std::move(current_) : std::make_shared<ObservableBool>(false))
{
    closeOnSelect = closeOnSelect_;
    enabled = std::move(enabled_);
}

// Shows the requested value once the writer has finished, without reading it back. If the writer
// throws, the shown value stays as it was.
Task<void> MenuEntrySwitchSync::setOption(std::optional<bool> value)
{
    if (!value)
        co_return;
    const auto shown = _current;
    if (writeValue)
        co_await writeValue(*value);
    if (shown->value() != *value)
        shown->setValue(*value);
}

namespace {

// Builds a button that starts one core call for a session. The label is translated once, when the
// entry is made, while the untranslated key names the task in the log.
std::shared_ptr<MenuEntryButton> sessionEntry(WindowContext *window, const QString &labelKey, std::function<Task<void>(TessavonImpl &)> call,
                                              std::function<void()> dismiss)
{
    QPointer<WindowContext> ctx = window;
    auto entry = std::make_shared<MenuEntryButton>(
        MenuEntryButton::textLabel(uiText(window, labelKey)),
        [ctx, call, dismiss, labelKey] {
            // If the window is gone or has no binding the call is skipped, but dismiss still runs.
            if (ctx && ctx->coreBridge().hasBinding()) {
                // Covers what is thrown while the call is being started, so that such a failure
                // does not keep dismiss from running.
                try {
                    // Not awaited: the menu is gone by the time the core answers.
                    runDetached(call(ctx->coreBridge().binding()), labelKey);
                } catch (const std::exception &e) {
                    debugPrint(labelKey + QStringLiteral(": ") + QString::fromUtf8(e.what()));
                }
            }
            if (dismiss)
                dismiss();
        },
        QMargins(8, 0, 5, 0));
    // Makes the click handler in buildChild close the menu before it runs the action above.
    entry->closeOnSelect = true;
    return entry;
}

} // namespace

namespace RemoteMenuEntry {

std::shared_ptr<MenuEntryButton> insertCtrlAltDel(WindowContext *window, QUuid sessionId, std::function<void()> dismiss)
{
    // The session id is captured by value, so the entry does not rely on the caller's copy.
    return sessionEntry(
        window, QStringLiteral("Insert Ctrl + Alt + Del"), [sessionId](TessavonImpl &impl) { return impl.sessionCtrlAltDel(sessionId); },
        std::move(dismiss));
}

std::shared_ptr<MenuEntryButton> insertLock(WindowContext *window, QUuid sessionId, std::function<void()> dismiss)
{
    return sessionEntry(
        window, QStringLiteral("Insert Lock"), [sessionId](TessavonImpl &impl) { return impl.sessionLockScreen(sessionId); }, std::move(dismiss));
}

} // namespace RemoteMenuEntry
