/*
 * Keeps the home page's tab state and card selection. Stored option texts are parsed by static
 * functions that fall back to defaults on bad input, and the constructor loads them before it
 * corrects the current tab. Each mutator writes the public fields first and emits changed() last,
 * so listeners read the finished state. Visibility and order are also written back as compact JSON
 * by detached tasks, without waiting for the result. Range selection reads the cached list of the
 * tab's peers, which is replaced one event loop turn late.
 */
#include "models/peers/peer_tab_model.h"

#include "base/json_error_text.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <algorithm>

// The titles stand in the order of PeerTabIndex. An index outside the tabs comes back as its
// number, so 7 gives "7".
QString peerTabTitle(int index)
{
    static const char *titles[] = {"Recent sessions", "Favorites", "Discovered", "Address book", "Accessible devices"};
    if (index < 0 || index >= PeerTabModel::kTabCount)
        return QString::number(index);
    return QLatin1String(titles[index]);
}

// The enum value is the array position, so a new layout needs its label at the matching place.
QString peerUiTypeLabel(PeerUiType type)
{
    static const char *labels[] = {"Big tiles", "Small tiles", "List"};
    return QLatin1String(labels[int(type)]);
}

PeerTabModel::PeerTabModel(WindowContext &window, QObject *parent) : QObject(parent), _window(window)
{
    // Without a binding the defaults from the class declaration stay in force.
    if (!window.coreBridge().hasBinding())
        return;
    TessavonImpl &bind = window.coreBridge().binding();
    const bool noAccount = bind.isDisableAccount();
    tabEnabled[3] = !(bind.isDisableAb() || noAccount);
    tabEnabled[4] = !(bind.isDisableGroupPanel() || noAccount);
    tabVisible = parseTabVisible(bind.getLocalUiOption(QStringLiteral("peer-tab-visible")), tabVisible);
    tabOrder = parseTabOrder(bind.getLocalUiOption(QStringLiteral("peer-tab-order")));
    currentTab = parseTabIndex(bind.getLocalUiOption(QStringLiteral("peer-tab-index")));
    // The stored index may name a tab that is hidden or disabled. This must come last, as it reads
    // the enabled flags, the visibility and the order set above.
    _trySetCurrentTabToFirstVisibleEnabled();
}

// `result` comes in holding the defaults and is overwritten entry by entry, so each early return
// hands back the defaults untouched.
std::array<bool, PeerTabModel::kTabCount> PeerTabModel::parseTabVisible(const QString &text, std::array<bool, kTabCount> result)
{
    if (text.isEmpty())
        return result;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        debugPrint(QStringLiteral("failed to get peer tab visible list:") +
                   (error.error != QJsonParseError::NoError ? jsonErrorText(error) : QStringLiteral("not a list")));
        return result;
    }
    const QJsonArray array = doc.array();
    if (array.size() != kTabCount)
        return result;
    // An entry that is not a boolean keeps its default: [false,1,true,true,true] changes tab 0 but
    // leaves tab 1 as it was passed in.
    for (int i = 0; i < kTabCount; ++i)
        if (array.at(i).isBool())
            result[i] = array.at(i).toBool();
    return result;
}

std::array<int, PeerTabModel::kTabCount> PeerTabModel::parseTabOrder(const QString &text)
{
    std::array<int, kTabCount> order{0, 1, 2, 3, 4};
    if (text.isEmpty())
        return order;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        debugPrint(QStringLiteral("failed to get peer tab order list: ") +
                   (error.error != QJsonParseError::NoError ? jsonErrorText(error) : QStringLiteral("not a list")));
        return order;
    }
    const QJsonArray array = doc.array();
    if (array.size() != kTabCount)
        return order;
    std::array<int, kTabCount> stored{};
    for (int i = 0; i < kTabCount; ++i) {
        const QJsonValue v = array.at(i);
        const double d = v.toDouble(-1);
        // JSON numbers are doubles, so a fraction shows by not surviving the cast: 1.5 becomes 1
        // and is refused.
        if (!v.isDouble() || d != double(int(d))) {
            debugPrint(QStringLiteral("failed to get peer tab order list: ") + QStringLiteral("not a list of integers"));
            return order;
        }
        stored[i] = int(d);
    }
    // Only a permutation of 0 to 4 is accepted, since the entries index the tab arrays and
    // reorder() needs each tab present once. Sorted, it must read 0,1,2,3,4: [0,1,1,3,4] has 1 at
    // position 2 and gives the default order.
    std::array<int, kTabCount> sorted = stored;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < kTabCount; ++i)
        if (sorted[i] != i)
            return order;
    return stored;
}

int PeerTabModel::parseTabIndex(const QString &text)
{
    bool ok = false;
    const int index = text.trimmed().toInt(&ok);
    if (!ok || index < 0 || index >= kTabCount)
        return 0;
    return index;
}

std::array<bool, PeerTabModel::kTabCount> PeerTabModel::isVisibleEnabled() const
{
    std::array<bool, kTabCount> r{};
    for (int i = 0; i < kTabCount; ++i)
        r[i] = tabVisible[i] && tabEnabled[i];
    return r;
}

// Positions in this list are what reorder() takes; its values are tab indexes.
QList<int> PeerTabModel::visibleEnabledOrderedIndexs() const
{
    const auto ve = isVisibleEnabled();
    QList<int> r;
    for (int index : tabOrder)
        if (ve[index])
            r << index;
    return r;
}

QString PeerTabModel::tabTooltip(int index) const
{
    if (index < 0 || index >= kTabCount)
        return QString::number(index);
    return translate(_window, peerTabTitle(index));
}

void PeerTabModel::_trySetCurrentTabToFirstVisibleEnabled()
{
    const QList<int> indexes = visibleEnabledOrderedIndexs();
    // With no tab left to show, the current one stays as it is.
    if (!indexes.contains(currentTab) && !indexes.isEmpty())
        currentTab = indexes.first();
}

void PeerTabModel::setCurrentTab(int index)
{
    if (currentTab == index)
        return;
    currentTab = index;
    emit changed();
}

void PeerTabModel::setTabVisible(int index, bool visible)
{
    if (index < 0 || index >= kTabCount || tabVisible[index] == visible)
        return;
    tabVisible[index] = visible;
    if (index == currentTab && !visible)
        _trySetCurrentTabToFirstVisibleEnabled();
    else if (visible && visibleEnabledOrderedIndexs().size() == 1)
        currentTab = index;
    QJsonArray stored;
    for (bool v : tabVisible)
        stored.append(v);
    if (_window.coreBridge().hasBinding())
        runDetached(_window.coreBridge().binding().setLocalUiOption(QStringLiteral("peer-tab-visible"),
                                                                    QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact))),
                    QStringLiteral("store peer-tab-visible"));
    emit changed();
}

// Both arguments are positions among the shown tabs. newIndex is the gap to drop into, counted
// before the tab is taken out, so the number of shown tabs means the end.
void PeerTabModel::reorder(int oldIndex, int newIndex)
{
    const QList<int> indexes = visibleEnabledOrderedIndexs();
    const int n = int(indexes.size());
    if (oldIndex < 0 || oldIndex >= n)
        return;
    // Taking the tab out moves the later ones down by one.
    if (oldIndex < newIndex)
        --newIndex;
    if (newIndex < 0 || newIndex >= n)
        return;
    const int moved = indexes.at(oldIndex);
    const int target = indexes.at(newIndex);
    QList<int> order(tabOrder.begin(), tabOrder.end());
    // The target's place is looked up in the full order before the removal, so hidden tabs keep
    // their entries. With order 0,1,2,3,4 and tab 1 hidden, reorder(0, 2) targets tab 2 at place 2
    // and gives 1,2,0,3,4.
    const int targetPos = int(order.indexOf(target));
    order.removeOne(moved);
    order.insert(targetPos, moved);
    for (int i = 0; i < kTabCount; ++i)
        tabOrder[i] = order.at(i);
    QJsonArray stored;
    for (int v : tabOrder)
        stored.append(v);
    if (_window.coreBridge().hasBinding())
        runDetached(_window.coreBridge().binding().setLocalUiOption(QStringLiteral("peer-tab-order"),
                                                                    QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact))),
                    QStringLiteral("store peer-tab-order"));
    emit changed();
}

void PeerTabModel::setMultiSelectionMode(bool on)
{
    multiSelectionMode = on;
    // Leaving the mode also drops the anchor, so a later shift click cannot extend from an old
    // card.
    if (!on) {
        selectedPeers.clear();
        lastId.clear();
    }
    emit changed();
}

// Toggles one card or, with shift held, gives the whole range from the last clicked card the new
// state of the clicked one. With cards A,B,C,D, the anchor B and D unselected, a shift click on D
// selects B, C and D.
void PeerTabModel::select(const PeerPtr &peer)
{
    if (!multiSelectionMode || !peer)
        return;
    const QStringList ids = peerIds(currentTabCachedPeers);
    const int clicked = int(ids.indexOf(peer->id));
    const int last = int(ids.indexOf(lastId));
    const bool wasSelected = isPeerSelected(peer->id);
    // If either end is not in the cached list there is no range, and the click toggles the single
    // card.
    if (isShiftDown && clicked >= 0 && last >= 0) {
        const int from = std::min(clicked, last), to = std::max(clicked, last);
        for (int i = from; i <= to; ++i) {
            const QString &id = ids.at(i);
            // `wasSelected` was read before the loop, so the range gets one state even as the
            // selection changes. Cards already selected are skipped to avoid duplicates.
            if (wasSelected)
                selectedPeers.removeIf([&](const PeerPtr &p) { return p->id == id; });
            else if (!isPeerSelected(id))
                selectedPeers.append(currentTabCachedPeers.at(i));
        }
    } else if (wasSelected) {
        selectedPeers.removeIf([&](const PeerPtr &p) { return p->id == peer->id; });
    } else {
        selectedPeers.append(peer);
    }
    // The anchor moves on every click, deselecting ones included.
    lastId = peer->id;
    emit changed();
}

bool PeerTabModel::isPeerSelected(const QString &id) const
{
    return std::any_of(selectedPeers.begin(), selectedPeers.end(), [&](const PeerPtr &p) { return p->id == id; });
}

void PeerTabModel::selectAll()
{
    selectedPeers = currentTabCachedPeers;
    emit changed();
}

void PeerTabModel::setShiftDown(bool down)
{
    if (isShiftDown == down)
        return;
    isShiftDown = down;
    // Shift only affects multi-selection, so outside it listeners are not notified.
    if (multiSelectionMode)
        emit changed();
}

void PeerTabModel::setCurrentTabCachedPeers(const PeerList &peers)
{
    _pendingCached = peers;
    if (_cachedPending)
        return; // the turn already queued applies the newest list
    _cachedPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before changed() is emitted, so that a listener handing in another list queues a
        // new turn.
        _cachedPending = false;
        const bool wasEmpty = currentTabCachedPeers.isEmpty();
        currentTabCachedPeers = std::move(_pendingCached);
        _pendingCached = {};
        // Only a switch between empty and non-empty is announced; other changes of the list are
        // taken over silently.
        if (wasEmpty != currentTabCachedPeers.isEmpty())
            emit changed();
    });
}
