/*
 * Holds one list of peers and keeps it in step with platform events. A load event replaces the
 * list, from the supplier when there is one and otherwise from the JSON text in the event; an
 * online answer only changes flags on the records already held. Long texts are decoded on a
 * worker, either while the event is prepared or in decodeThenApply, and these ways meet in
 * applyLoad, which carries the online flags over before it emits changed().
 */
#include "models/peer_model.h"

#include "common/native_model.h"
#include "utils/background_work.h"
#include "utils/debug_log.h"

#include <QHash>
#include <QSet>
#include <QJsonDocument>

#include <qcoro/qcorotask.h>

QString updateEventText(UpdateEvent event)
{
    return event == UpdateEvent::online ? QStringLiteral("UpdateEvent.online") : QStringLiteral("UpdateEvent.load");
}

Peers::Peers(PlatformFFI *platform, Supplier supplier, QString loadEventName, QString tag, QObject *parent)
    : QObject(parent), name(std::move(tag)), loadEvent(std::move(loadEventName)), getInitPeers(std::move(supplier))
{
    if (getInitPeers)
        peers = getInitPeers();
    if (!platform)
        return;
    // A handler does not keep this object alive; the guarded pointer turns null when it is
    // destroyed, and a later event then does nothing.
    QPointer<Peers> self(this);
    platform->registerEventHandler(QStringLiteral("callback_query_onlines"), name, [self](QVariantMap evt) -> QCoro::Task<void> {
        if (self)
            self->updateOnlineState(evt);
        co_return;
    });
    platform->registerEventHandler(loadEvent, name, [self](QVariantMap evt) -> QCoro::Task<void> {
        if (self)
            self->updatePeers(evt);
        co_return;
    });
    // With a supplier the text of the event is not used, so decoding it early would be wasted. The
    // step captures nothing of this object and leaves its result in the event, where updatePeers
    // finds it under decodedKey().
    if (!getInitPeers)
        platform->setLongEventStep(loadEvent, [](QVariantMap &evt) {
            const QString text = evt.value(QStringLiteral("peers")).toString();
            if (text.size() > kLongListChars)
                evt.insert(decodedKey(), QVariant::fromValue(decodePeers(text)));
        });
}

const QString &Peers::decodedKey()
{
    static const QString key = QStringLiteral("decoded peers");
    return key;
}

// All or nothing: the first bad record drops the whole list, so of three peers with a number in
// second place none is returned. Empty text gives an empty list without a log line.
PeerList Peers::decodePeers(const QString &text)
{
    if (text.isEmpty())
        return {};
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    QString error;
    if (parseError.error != QJsonParseError::NoError)
        error = parseError.errorString();
    else if (!doc.isArray())
        error = QStringLiteral("not a list of peers");
    PeerList list;
    if (error.isEmpty()) {
        const QJsonArray array = doc.array();
        list.reserve(array.size());
        for (const QJsonValue &v : array) {
            if (!v.isObject()) {
                error = QStringLiteral("a peer is not an object");
                break;
            }
            std::optional<Peer> p = Peer::fromJson(v.toObject(), &error);
            if (!p)
                break;
            list.append(std::make_shared<Peer>(std::move(*p)));
        }
    }
    if (!error.isEmpty()) {
        debugPrint(QStringLiteral("peers(): ") + error);
        return {};
    }
    return list;
}

void Peers::updatePeers(const QVariantMap &evt)
{
    if (!getInitPeers && !evt.value(QStringLiteral("peers")).canConvert<QString>())
        return; // a load event without its list changes nothing
    // Loads applied at once take a number too. If a long text takes 1 and a short one then takes
    // 2, the decode of the first ends with 1 != 2 and cannot overwrite the newer list.
    const quint64 generation = ++_loadGeneration;
    const QVariant idsValue = evt.value(QStringLiteral("ids"));
    if (getInitPeers) {
        applyLoad(getInitPeers(), idsValue);
        return;
    }
    const QVariant decoded = evt.value(decodedKey());
    if (decoded.metaType() == QMetaType::fromType<PeerList>()) {
        applyLoad(decoded.value<PeerList>(), idsValue); // decoded with the event, on its worker
        return;
    }
    const QString text = evt.value(QStringLiteral("peers")).toString();
    if (text.size() > kLongListChars) {
        // Thousands of peers: decoded on a worker so that the window keeps responding.
        decodeThenApply(text, idsValue, generation);
        return;
    }
    applyLoad(decodePeers(text), idsValue);
}

QCoro::Task<void> Peers::decodeThenApply(QString text, QVariant idsValue, quint64 generation)
{
    // Text and ids are taken by value because the coroutine goes on after its caller has returned.
    // After the await, self has to be checked before any member is touched.
    QPointer<Peers> self(this);
    ++_decoding;
    PeerList list;
    try {
        auto decoding = runInBackground([text] { return decodePeers(text); });
        list = co_await std::move(decoding);
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("peers(): ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    --_decoding;
    if (generation == _loadGeneration)
        applyLoad(std::move(list), idsValue);
}

void Peers::applyLoad(PeerList list, const QVariant &idsValue)
{
    // Only the online ids are kept (the last record of an id decides): tens of thousands of
    // offline devices make no entries.
    QSet<QString> online;
    for (const PeerPtr &p : std::as_const(peers)) {
        if (p->online)
            online.insert(p->id);
        else if (!online.isEmpty())
            online.remove(p->id);
    }
    // The online ids have to be gathered before this replaces the old list. With A online and B
    // offline until now, a new list of A and C shows A online and C offline.
    peers = std::move(list);
    ids.clear();
    if (idsValue.isValid() && !idsValue.isNull())
        ids = idsValue.toString().split(u',');
    for (const PeerPtr &p : std::as_const(peers))
        p->online = !online.isEmpty() && online.contains(p->id);
    event = UpdateEvent::load;
    emit changed();
}

void Peers::updateOnlineState(const QVariantMap &evt)
{
    const QVariant onlines = evt.value(QStringLiteral("onlines"));
    const QVariant offlines = evt.value(QStringLiteral("offlines"));
    if (!onlines.canConvert<QString>() || !offlines.canConvert<QString>()) {
        debugPrint(QStringLiteral("callback_query_onlines without its id lists"));
        return;
    }
    // One pass over the list per answer, whatever its length.
    QHash<QString, int> wanted; // id -> 1 online, 0 offline (offline wins when named twice)
    for (const QString &id : onlines.toString().split(u','))
        wanted.insert(id, 1);
    for (const QString &id : offlines.toString().split(u','))
        wanted.insert(id, 0);
    int changedCount = 0;
    QSet<QString> namedTwice;
    {
        // The map keeps only the last answer for an id, so ids in both lists are collected
        // separately to count both steps.
        const QStringList on = onlines.toString().split(u',');
        const QSet<QString> onSet(on.begin(), on.end());
        for (const QString &id : offlines.toString().split(u','))
            if (onSet.contains(id))
                namedTwice.insert(id);
    }
    for (const PeerPtr &p : std::as_const(peers)) {
        const auto it = wanted.constFind(p->id);
        if (it == wanted.constEnd())
            continue;
        if (namedTwice.contains(p->id)) {
            // Set online, then offline: both steps count as changes.
            if (!p->online)
                ++changedCount;
            // An offline peer named in both lists adds 2 and ends offline, so changed() is emitted
            // although its flag is back where it was; one that was online adds 1.
            ++changedCount;
            p->online = false;
            continue;
        }
        const bool on = it.value() == 1;
        if (p->online != on) {
            p->online = on;
            ++changedCount;
        }
    }
    if (changedCount > 0) {
        // Set before the signal so that a receiver can tell an online change from a load.
        event = UpdateEvent::online;
        emit changed();
    }
}
