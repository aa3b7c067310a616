#pragma once

#include "foundation/coalesced_call.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QStackedLayout;
class QVBoxLayout;
class QScrollArea;
class QToolButton;
class AbModel;
class AddressBookTag;
class FlowLayout;
class UserModel;
class WindowContext;

// The address-book tab: "Login" while nobody is logged in; else the network error (when
// the current-user check failed), a spinner while the cached books are read and none is known,
// the loading bar and error banners of the current book,
// the left panel (book selector, tags, rights) and the peers of the current book filtered
// by the selected tags.
class AddressBook : public QWidget {
    Q_OBJECT
public:
    explicit AddressBook(WindowContext &window, QWidget *parent = nullptr);

    // The tag-panel menu's entries as the user would see them now (texts, in order).
    QStringList menuTexts() const;
    void openTagMenu();
    QList<AddressBookTag *> tagChips() const;
    QComboBox *bookSelector() const { return _selector; }
    // The texts of the current book's permission icons' tooltips.
    QStringList permissionTips() const;

private:
    void rebuild();
    void rebuildPanel();
    void rebuildBanners();
    void applyPanelStyle();
    bool writable() const;

    WindowContext &_window;
    AbModel &_ab;
    UserModel &_user;
    QStackedLayout *_stack = nullptr;
    QWidget *_content = nullptr;
    QWidget *_networkError = nullptr;
    QWidget *_cacheSpinner = nullptr;
    QProgressBar *_loadingBar = nullptr;
    QVBoxLayout *_bannerBox = nullptr;
    QWidget *_panel = nullptr;
    QVBoxLayout *_panelLayout = nullptr;
    QComboBox *_selector = nullptr;
    QWidget *_chipsHost = nullptr;
    FlowLayout *_chips = nullptr;
    QWidget *_permissions = nullptr;
    QWidget *_tagHeader = nullptr;
    QRect _menuAnchor;
    CoalescedCall _rebuildSoon;
};
