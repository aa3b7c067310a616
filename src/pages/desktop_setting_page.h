#pragma once

#include "foundation/observable.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QStackedWidget;
class QTimer;
class QVBoxLayout;
class WindowContext;

// The pages of the settings tab, general first.
enum class SettingsTabKey { general, safety, network, display, plugin, account, about };

// The text form of a tab key ("SettingsTabKey.general").
QString settingsTabKeyName(SettingsTabKey key);
// The translation key of a tab's label.
QString settingsTabLabel(SettingsTabKey key);

// Which tabs a build shows, from its flags and built-in options.
struct SettingsTabFlags {
    bool outgoingOnly = false;
    bool incomingOnly = false;
    bool disableSettings = false;
    bool disableAccount = false;
    bool hideSecuritySettings = false;
    bool hideNetworkSettings = false;
    bool pluginFeature = false;
};
QList<SettingsTabKey> settingsTabKeys(const SettingsTabFlags &flags);

// The page controller of a settings page: which page the page area shows.
class SettingsPageController : public QObject {
    Q_OBJECT
public:
    explicit SettingsPageController(QStackedWidget *pages, QObject *parent = nullptr);
    int page() const;
    void jumpToPage(int index);

signals:
    void pageChanged(int index);

private:
    QPointer<QStackedWidget> _pages;
};

// The highlighted tab of a settings page.
class SettingsTabKeyObservable : public QObject {
    Q_OBJECT
public:
    explicit SettingsTabKeyObservable(SettingsTabKey key, QObject *parent = nullptr) : QObject(parent), _key(key) {}
    SettingsTabKey value() const { return _key; }
    void setValue(SettingsTabKey key)
    {
        if (key == _key)
            return;
        _key = key;
        emit changed(key);
    }

signals:
    void changed(SettingsTabKey key);

private:
    SettingsTabKey _key;
};

// The main window's settings page: the tab list on the left, the chosen tab's page on the
// right; blocked while a remote user can drive this computer.
class DesktopSettingPage : public QWidget {
    Q_OBJECT
public:
    DesktopSettingPage(WindowContext &window, SettingsTabKey initialPage, QWidget *parent = nullptr);
    ~DesktopSettingPage() override;

    SettingsTabKey initialPage() const { return _initialPage; }
    SettingsTabKey selectedTab() const { return _selectedTab->value(); }
    SettingsPageController *controller() const { return _controller; }
    bool fullyBlocked() const { return _fullBlock; }
    QWidget *pageOf(SettingsTabKey key) const;

    // The visible tabs of the window (computed once, then kept).
    static QList<SettingsTabKey> tabKeys(WindowContext &window);
    // Opens or selects the Settings tab on the given tab; never throws.
    static void switch2page(WindowContext &window, SettingsTabKey key);
    // Opens (or selects) the main window's Settings tab, showing this page at `initialPage`
    // when the tab is new; the main window's tab page offers it as its `onAddSetting`.
    static void openSettingsTab(WindowContext &window, SettingsTabKey initialPage);

    // The one-second refresh of the block state (also runs at once when the page starts).
    void refreshBlock();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void selectEntry(SettingsTabKey key);
    void updateEntries();
    void applyFullBlock();

    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    SettingsTabKey _initialPage;
    QList<SettingsTabKey> _keys;
    SettingsTabKeyObservable *_selectedTab;
    SettingsPageController *_controller;
    QStackedWidget *_pages;
    QWidget *_content;
    QWidget *_mask;
    class QLabel *_title = nullptr;
    QList<QWidget *> _entries;
    ObservableBool _block{false};
    ObservableBool _canBeBlocked{false};
    bool _fullBlock = false;
    QTimer *_timer;
};

// The unlock card of a locked tab: empty while not locked; its button asks for the PIN (or
// for administrator rights when there is none) and runs unlock.
QWidget *settingsLockCard(WindowContext &window, bool locked, const QString &label, std::function<void()> unlock, QWidget *parent = nullptr);
