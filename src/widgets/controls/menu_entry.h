#pragma once

#include "foundation/observable.h"
#include "widgets/controls/popup_menu.h"
#include "base/task.h"

#include <QColor>
#include <QMargins>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class WindowContext;

// The look of an entry's label.
struct MenuTextStyle {
    QColor color;
    double size = 14;
    int weight = 400;
    bool operator==(const MenuTextStyle &) const = default;
};

struct MenuConfig {
    double itemHeight = 20;          // the entries use a fixed row height of 20 whatever it says
    double separatorHeight = 3;      // height of a divider entry
    std::optional<double> menuWidth; // width of every row; none: each row its own width
    QColor accentColor = QColor(0xFF0071FF);
};

// One record of a table-driven menu. Entries are made anew for every opening of a menu;
// only their observable values may live longer.
class MenuEntryBase {
public:
    virtual ~MenuEntryBase() = default;

    bool closeOnSelect = true;
    // Called right after the menu was closed because the entry was chosen.
    std::function<void()> onClosed;
    // Whether the entry can be chosen; none counts as enabled.
    std::shared_ptr<ObservableBool> enabled;

    virtual QList<PopupMenuEntry> build(QWidget *context, PopupMenuHost *host, const MenuConfig &config) = 0;

    // The label style of an enabled entry: the theme's title text colour, 14, weight 400.
    static MenuTextStyle enabledStyle(const QWidget *context);
    // Grey, 14, weight 400.
    static MenuTextStyle disabledStyle();
    // Applies a style to a text label.
    static void applyStyle(QWidget *label, const MenuTextStyle &style);

protected:
    // Closes the menu when the entry closes on select and the menu can be closed.
    void closeMenu(PopupMenuHost *host);
};

// Joins the items of all entries, in entry order.
QList<PopupMenuEntry> buildMenuItems(QWidget *context, PopupMenuHost *host, const QList<std::shared_ptr<MenuEntryBase>> &entries,
                                     const MenuConfig &config);

// Opens a table-driven menu with showMenu; completes when it closes.
Task<void> showMenuEntries(QWidget *context, QList<std::shared_ptr<MenuEntryBase>> entries, MenuConfig config, QRect anchor, double elevation = 8);

class MenuEntryDivider : public MenuEntryBase {
public:
    MenuEntryDivider() { closeOnSelect = false; }
    QList<PopupMenuEntry> build(QWidget *context, PopupMenuHost *host, const MenuConfig &config) override;
};

class MenuEntryButton : public MenuEntryBase, public std::enable_shared_from_this<MenuEntryButton> {
public:
    using LabelBuilder = std::function<QWidget *(const MenuTextStyle &style)>;
    MenuEntryButton(LabelBuilder labelBuilder, std::function<void()> onSelect, QMargins padding = QMargins(8, 0, 8, 0));
    // A plain text label (already translated).
    static LabelBuilder textLabel(const QString &text);

    LabelBuilder labelBuilder;
    std::function<void()> onSelect;
    QMargins padding;

    QList<PopupMenuEntry> build(QWidget *context, PopupMenuHost *host, const MenuConfig &config) override;
    QWidget *buildChild(QWidget *context, PopupMenuHost *host, const MenuConfig &config);
};

enum class SwitchType { scheckbox };

// A check-box entry.
class MenuEntrySwitchBase : public MenuEntryBase, public std::enable_shared_from_this<MenuEntrySwitchBase> {
public:
    MenuEntrySwitchBase(QString label, QMargins padding);

    SwitchType switchKind = SwitchType::scheckbox;
    QString label; // already translated by the caller
    QMargins padding;
    std::optional<MenuTextStyle> labelStyle; // made on the first build

    virtual std::shared_ptr<ObservableBool> current() const = 0;
    // Writes the value; none is ignored. Fails when the writer (or reader) fails.
    virtual Task<void> setOption(std::optional<bool> value) = 0;
    void tryPop(PopupMenuHost *host) { closeMenu(host); }
    bool isEnabled() const { return !enabled || enabled->value(); }

    QList<PopupMenuEntry> build(QWidget *context, PopupMenuHost *host, const MenuConfig &config) override;
};

// A check box whose value the entry reads and writes through the caller's functions.
class MenuEntrySwitch : public MenuEntrySwitchBase {
public:
    using Reader = std::function<Task<bool>()>;
    using Writer = std::function<Task<void>(bool)>;
    // Starts reading at once; `current` is false until the reader answers.
    MenuEntrySwitch(Reader readValue, Writer writeValue, QString label, std::shared_ptr<ObservableBool> enabled = nullptr,
                    QMargins padding = QMargins(8, 0, 8, 0));

    Reader readValue;
    Writer writeValue;
    std::shared_ptr<ObservableBool> current() const override { return _current; }
    // Writes, then shows what was really stored (read back).
    Task<void> setOption(std::optional<bool> value) override;

private:
    std::shared_ptr<ObservableBool> _current = std::make_shared<ObservableBool>(false);
};

// A check box whose value belongs to the caller.
class MenuEntrySwitchSync : public MenuEntrySwitchBase {
public:
    using Writer = std::function<Task<void>(bool)>;
    MenuEntrySwitchSync(Writer writeValue, std::shared_ptr<ObservableBool> current, QString label, bool closeOnSelect = true,
                        std::shared_ptr<ObservableBool> enabled = nullptr, QMargins padding = QMargins(8, 0, 8, 0));

    Writer writeValue;
    std::shared_ptr<ObservableBool> current() const override { return _current; }
    Task<void> setOption(std::optional<bool> value) override;

private:
    std::shared_ptr<ObservableBool> _current;
};

// The ready-made entries of a session tab menu.
namespace RemoteMenuEntry {
std::shared_ptr<MenuEntryButton> insertCtrlAltDel(WindowContext *window, QUuid sessionId, std::function<void()> dismiss);
std::shared_ptr<MenuEntryButton> insertLock(WindowContext *window, QUuid sessionId, std::function<void()> dismiss);
} // namespace RemoteMenuEntry
