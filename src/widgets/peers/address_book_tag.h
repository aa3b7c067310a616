#pragma once

#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>

class WindowContext;
class MenuEntryButton;

// A text entry of the address-book menus: the label in the style the menu passes, the
// action, and the menu closes when it is chosen.
std::shared_ptr<MenuEntryButton> getEntry(const QString &text, std::function<void()> action);

// The chip of one tag of the current address book: selected (coloured) when its name is in
// the selection it is given; a writable book's tags (not "Untagged") offer rename, colour
// and delete on a right click or a long press.
class AddressBookTag : public QWidget {
    Q_OBJECT
public:
    AddressBookTag(WindowContext &window, QString name, std::function<QStringList()> selected, std::function<void()> onTap, bool showActionMenu,
                   QWidget *parent = nullptr);

    const QString &name() const { return _name; }
    bool isSelected() const;
    bool offersMenu() const { return _showActionMenu && _name != QLatin1String("Untagged"); }
    QColor chipColor() const;
    QString label() const;
    // The chip menu's entries, in order (for the menu and for tests).
    QList<std::shared_ptr<MenuEntryButton>> menuEntries();
    QSize sizeHint() const override;

    // The validator of the rename dialog: empty, or a name already in use.
    static std::optional<QString> validateRename(WindowContext &window, const QString &oldName, const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void openMenu();
    void openColorPicker();

    WindowContext &_window;
    QString _name;
    std::function<QStringList()> _selected;
    std::function<void()> _onTap;
    bool _showActionMenu;
    QRect _anchor;
    QPointer<QTimer> _longPress;
    bool _longPressFired = false;
};
