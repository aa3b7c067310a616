#pragma once

#include "models/account/account_session.h"
#include "models/account/web_api_records.h"
#include "foundation/observable.h"
#include "models/peers/peer.h"
#include "base/task.h"

#include <QList>
#include <QObject>
#include <functional>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

class WindowContext;
class UserModel;
class Peers;
class TranslatedError;

// What the account server lets the user reach besides the address books: device groups,
// users and accessible devices, pulled page by page, with a cache in the core that shows
// them at start-up before the first pull.
class GroupModel : public QObject {
    Q_OBJECT
public:
    // Pulls for the user logged in to `user`, and ends that login when the server refuses it.
    GroupModel(WindowContext &window, UserModel &user, QObject *parent = nullptr);

    ObservableBool groupLoading;
    // The cache is being read at start-up (the view shows it is waiting, not an empty list).
    ObservableBool cacheLoading;
    ObservableString groupLoadError;
    QList<DeviceGroupPayload> deviceGroups;
    QList<UserPayload> users;
    PeerList peers;
    ObservableBool isSelectedDeviceGroup;
    ObservableString selectedAccessibleItemName;
    ObservableString searchAccessibleItemNameText;
    bool initialized = false;
    bool cacheLoadOnce = false;
    int lastStatusCode = 200;
    Peers *peersModel() const { return _peersModel; }
    // The pulls under way, those of ended sign-ins included (they end soon after theirs).
    int pullsRunning() const { return _pullsRunning; }

    Task<void> pull(bool force = true);
    Task<void> loadCache();
    Task<void> reset();
    void addPeerUpdateListener(std::function<void()> callback);
    // Which devices are shown for the search and selection as they are now, made once for a
    // pass over the list; none: every device.
    std::function<bool(const Peer &)> showsFilter() const;
    // What showsFilter depends on, as a text: the same text, the same filter.
    QString showsFilterState() const;
    void removePeerUpdateListener();

signals:
    // deviceGroups, users or peers changed.
    void listsChanged();

private:
    // True when the lists became the server's (a failed read keeps them as they were, and so
    // does a read whose sign-in ended).
    Task<bool> _pull(AccountSession session);
    // Pulls one paged list of the sign-in; its records go to onRecord, or are made on a worker by
    // makeInBackground when given (see pullPaged).
    Task<bool> _fetch(AccountSession session, QString path, QList<QPair<QString, QString>> extra, std::function<void(const QJsonObject &)> onRecord,
                      QString what, bool setError, std::function<std::function<void(qint64)>(const QJsonArray &)> makeInBackground = {});
    Task<void> _saveCache();
    void _callbackPeerUpdate();
    // After a pull that read the lists: clears the line of the tab, or says that a list reached
    // the most this program keeps.
    void _sayWhetherAListIsFull();

    WindowContext &_window;
    UserModel &_user;
    Peers *_peersModel;
    TranslatedError *_loadError;
    std::vector<std::pair<QString, std::function<void()>>> _peerUpdateListeners;
    // Counts resets: a cache written or read across one is out of date.
    quint64 _cacheGeneration = 0;
    // The hash of the cache text last handed to the core: a refresh that changed nothing does
    // not hand over the same megabytes again (a single call, on the GUI thread).
    std::optional<size_t> _savedCacheHash;
    // The last pull brought the lists shown, unchanged.
    bool _lastPullChangedNothing = false;
    // The last list read was stopped by the bounds of a paged pull (a server that would not end),
    // or its answer was no list.
    bool _stoppedByBounds = false;
    // The bound of the lists of the pull under way that reached it (0: none did).
    qint64 _fullListBound = 0;
    // How many times a pull has put the server's lists in place (a cache read meanwhile is older).
    quint64 _pulledLists = 0;
    // The core's cache holds the lists shown (they were read from it, or written to it).
    bool _cacheHoldsLists = false;
    // The sign-in of the latest pull: a pull runs for it (one of an ended sign-in holds up none).
    AccountSession _pullSession;
    bool _pullRunning = false;
    int _pullsRunning = 0;
};
