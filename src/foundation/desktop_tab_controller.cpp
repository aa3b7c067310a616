#include "foundation/desktop_tab_controller.h"

#include "bridge_error.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"

#include <QTimer>

QString desktopTabTypeName(DesktopTabType type)
{
    switch (type) {
    case DesktopTabType::main:
        return QStringLiteral("DesktopTabType.main");
    case DesktopTabType::cm:
        return QStringLiteral("DesktopTabType.cm");
    case DesktopTabType::remoteScreen:
        return QStringLiteral("DesktopTabType.remoteScreen");
    case DesktopTabType::fileTransfer:
        return QStringLiteral("DesktopTabType.fileTransfer");
    case DesktopTabType::portForward:
        return QStringLiteral("DesktopTabType.portForward");
    case DesktopTabType::install:
        return QStringLiteral("DesktopTabType.install");
    }
    return QString();
}

DesktopTabController::DesktopTabController(DesktopTabType tabType, WindowContext *window, QObject *parent)
    : QObject(parent), _tabType(tabType), _window(window)
{
    _state.scrollController = new TabStripScrollController(this);
    _state.pageController = new TabPageController(this);
}

DesktopTabController::~DesktopTabController()
{
    // Pages that no view adopted are still ours.
    for (const TabInfo &tab : std::as_const(_state.tabs))
        if (tab.page && !tab.page->parent())
            delete tab.page.data();
}

void DesktopTabController::disposePage(QObject *page)
{
    if (page)
        page->deleteLater();
}

bool DesktopTabController::isOneWayBuild()
{
    if (_oneWayOverride)
        return *_oneWayOverride;
    if (_oneWayCached)
        return *_oneWayCached;
    // The build flags are fixed for the life of the program; ask once a core is there.
    if (!_window || !_window->coreBridge().hasBinding())
        return false;
    try {
        TessavonImpl &impl = _window->coreBridge().binding();
        _oneWayCached = impl.isIncomingOnly() || impl.isOutgoingOnly();
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to read the build kind: ") + QString::fromUtf8(e.what()));
        _oneWayCached = false;
    }
    return *_oneWayCached;
}

int DesktopTabController::indexOfKey(const QString &key) const
{
    for (int i = 0; i < _state.tabs.size(); ++i)
        if (_state.tabs[i].key == key)
            return i;
    return -1;
}

void DesktopTabController::add(TabInfo tab, bool select)
{
    int index = indexOfKey(tab.key);
    if (index < 0) {
        _state.tabs.append(std::move(tab));
        emit stateChanged();
        _state.scrollController->setItemCount(length());
        index = length() - 1;
    } else if (tab.page && tab.page != _state.tabs[index].page) {
        // The existing tab keeps its page; the page made for the dropped record goes.
        disposePage(tab.page);
    }
    if (!select)
        return;
    try {
        jumpTo(index, false);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("Failed to jumpTo: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        debugPrint(QStringLiteral("Failed to jumpTo: unknown error"));
    }
}

bool DesktopTabController::jumpTo(int index, bool callOnSelected)
{
    return select(index, callOnSelected, false);
}

bool DesktopTabController::jumpToAtOnce(int index)
{
    return select(index, true, true);
}

bool DesktopTabController::select(int index, bool callOnSelected, bool pageAtOnce)
{
    if (index < 0)
        return false;
    _state.selected = index;
    emit stateChanged();
    if (pageAtOnce) {
        ++_pagesShownAtOnce;
        if (_state.pageController->hasClients())
            _state.pageController->jumpToPage(index);
    }
    // Each call schedules its own step; several quick calls take effect in order.
    QTimer::singleShot(kPageJumpDelayMs, this, [this, index, pageAtOnce, shownAtOnce = _pagesShownAtOnce] {
        const bool stale = shownAtOnce != _pagesShownAtOnce;
        if (!stale && _state.pageController->hasClients() && (!pageAtOnce || _state.pageController->page() != index))
            _state.pageController->jumpToPage(index);
        _state.scrollController->setItemCount(length());
        if (_state.scrollController->hasClients() && index < _state.scrollController->itemCount())
            _state.scrollController->scrollToItem(index);
    });
    if ((callOnSelected || isOneWayBuild()) && index < length() && onSelected)
        onSelected(_state.tabs[index].key);
    return true;
}

bool DesktopTabController::jumpToByKey(const QString &key)
{
    return jumpTo(indexOfKey(key), true);
}

bool DesktopTabController::jumpToByKeyAndDisplay(const QString &key, int display)
{
    for (int i = 0; i < _state.tabs.size(); ++i) {
        const TabInfo &tab = _state.tabs[i];
        if (tab.key != key || !tab.currentDisplay)
            continue;
        const std::optional<int> shown = tab.currentDisplay();
        if (shown && *shown == display)
            return jumpTo(i, true);
    }
    return false;
}

void DesktopTabController::closeBy(const std::optional<QString> &key)
{
    int index;
    if (!key) {
        if (_state.selected >= length())
            return;
        index = _state.selected;
    } else {
        index = indexOfKey(*key);
    }
    remove(index);
}

void DesktopTabController::remove(int index)
{
    const int count = length();
    if (index < 0 || index >= count)
        return;
    const QString key = _state.tabs[index].key;
    const int selected = _state.selected;
    int toSelect = selected;
    if (index < selected)
        toSelect = selected - 1; // the same tab stays selected
    else if (index == selected)
        toSelect = index == count - 1 ? std::max(selected - 1, 0) : 0;
    // A tab after the selected one: the selected tab stays selected.
    QObject *page = _state.tabs[index].page;
    _state.tabs.removeAt(index);
    _state.scrollController->setItemCount(length());
    disposePage(page);
    // The page area lost the closed tab's page and fell back on the one beside it, which need
    // not be the tab selected now: the selected tab's page shows in this turn, so that a key
    // typed right after the close goes to its session and to no other.
    jumpToAtOnce(toSelect);
    if (onRemoved)
        onRemoved(index, key);
}

void DesktopTabController::clear()
{
    const QList<TabInfo> tabs = std::exchange(_state.tabs, {});
    for (const TabInfo &tab : tabs)
        disposePage(tab.page);
    emit stateChanged();
}

QObject *DesktopTabController::page(const QString &key) const
{
    const int index = indexOfKey(key);
    return index < 0 ? nullptr : _state.tabs[index].page.data();
}

DesktopTabController *WindowContext::desktopTabController() const
{
    return _desktopTabController.data();
}

void WindowContext::setDesktopTabController(DesktopTabController *controller)
{
    _desktopTabController = controller;
    // Closing a connection by peer id closes its tab (or the selected one).
    if (controller)
        setCloseTabHandler([this](const std::optional<QString> &key) {
            if (_desktopTabController)
                _desktopTabController->closeBy(key);
        });
}
