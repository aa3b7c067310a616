#pragma once

#include "foundation/coalesced_call.h"

#include <QWidget>
#include <functional>

class GroupModel;
class QLineEdit;
class QListView;
class QStackedLayout;
class QVBoxLayout;
class UserModel;
class WindowContext;
struct Peer;

// The accessible-devices tab: "Login" while logged out, the network error, a spinner
// before the first data, the load-error banner, then the device groups and users (with a
// search field) beside the devices of the selected group or user.
class MyGroup : public QWidget {
    Q_OBJECT
public:
    explicit MyGroup(WindowContext &window, QWidget *parent = nullptr);

    // The names of the rows of the left list, in order.
    QStringList itemNames() const;
    QListView *itemList() const { return _items; }
    QLineEdit *searchField() const { return _search; }

private:
    class ItemsModel;
    class ItemDelegate;
    void rebuild();
    void rebuildItems();

    WindowContext &_window;
    GroupModel &_group;
    UserModel &_user;
    QStackedLayout *_stack = nullptr;
    QWidget *_networkError = nullptr;
    QVBoxLayout *_bannerBox = nullptr;
    QListView *_items = nullptr;
    ItemsModel *_itemsModel = nullptr;
    ItemDelegate *_itemsDelegate = nullptr;
    QLineEdit *_search = nullptr;
    CoalescedCall _rebuildSoon;
    // What the rows show now (search, selection, user, names).
    QStringList _shownItems;
};
