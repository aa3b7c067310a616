#pragma once

#include "models/peers/peer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>

class WindowContext;

// The five peer tabs of the home page; the index is what is stored and compared.
enum class PeerTabIndex { recent = 0, fav = 1, lan = 2, ab = 3, group = 4 };
// The untranslated title of a tab.
QString peerTabTitle(int index);

// The card layout.
enum class PeerUiType { grid = 0, tile = 1, list = 2 };
QString peerUiTypeLabel(PeerUiType type);

// The sort keys: stored value and translation key at once.
namespace PeerSortType {
inline const QString remoteId = QStringLiteral("Remote ID");
inline const QString remoteHost = QStringLiteral("Remote Host");
inline const QString username = QStringLiteral("Username");
inline const QString status = QStringLiteral("Status");
inline const QStringList values = {remoteId, remoteHost, username, status};
} // namespace PeerSortType

// Which tabs exist, which the user shows and in which order, the current tab, what it
// shows and the multi-selection of its cards. The tab visibility and order are stored at
// once as local interface options; the current tab is stored by the page.
class PeerTabModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kTabCount = 5;

    // Reads the core's build flags and the stored options.
    explicit PeerTabModel(WindowContext &window, QObject *parent = nullptr);

    int currentTab = 0;
    std::array<bool, kTabCount> tabEnabled{true, true, true, true, true};
    std::array<bool, kTabCount> tabVisible{true, true, true, true, true};
    std::array<int, kTabCount> tabOrder{0, 1, 2, 3, 4};
    PeerList selectedPeers;
    bool multiSelectionMode = false;
    PeerList currentTabCachedPeers;
    bool isShiftDown = false;
    QString lastId;

    std::array<bool, kTabCount> isVisibleEnabled() const;
    QList<int> visibleEnabledOrderedIndexs() const;

    QString tabTooltip(int index) const;
    void setCurrentTab(int index);
    void setTabVisible(int index, bool visible);
    void reorder(int oldIndex, int newIndex);
    void setMultiSelectionMode(bool on);
    void select(const PeerPtr &peer);
    bool isPeerSelected(const QString &id) const;
    void selectAll();
    void setShiftDown(bool down);
    // Deferred by one zero-delay turn, so that it never notifies while a view is built.
    void setCurrentTabCachedPeers(const PeerList &peers);

    // The parsing rules of the stored options, exposed for their tests.
    static std::array<bool, kTabCount> parseTabVisible(const QString &text, std::array<bool, kTabCount> defaults);
    static std::array<int, kTabCount> parseTabOrder(const QString &text);
    static int parseTabIndex(const QString &text);

signals:
    void changed();

private:
    void _trySetCurrentTabToFirstVisibleEnabled();

    WindowContext &_window;
    PeerList _pendingCached;
    bool _cachedPending = false;
};
