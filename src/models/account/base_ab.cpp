#include "models/account/base_ab.h"

#include "foundation/ordered_json.h"
#include "foundation/toast.h"
#include "foundation/translate.h"
#include "foundation/window_context.h"
#include "base/detached_task.h"
#include "models/session/translated_error.h"
#include "models/account/user_model.h"
#include "base/background_work.h"
#include "base/debug_log.h"
#include "base/deferred_resume.h"
#include "base/task.h"
#include "base/while_alive.h"

#include <QElapsedTimer>

namespace ShareRule {
QString desc(WindowContext &window, int rule)
{
    switch (rule) {
    case 1:
        return translate(window, QStringLiteral("Read-only"));
    case 2:
        return translate(window, QStringLiteral("Read/Write"));
    case 3:
        return translate(window, QStringLiteral("Full Control"));
    default:
        return QString::number(rule);
    }
}
} // namespace ShareRule

BaseAb::BaseAb(WindowContext &window, UserModel &user, BookHolder &holder, QObject *parent)
    : QObject(parent), _window(window), _user(user), _holder(holder)
{
}

// The translated failures are made when a failure first comes: a book that never fails (most of
// tens of thousands of shared books) holds no object and no connection to the language switch.
void BaseAb::setPullFailure(const QString &key, const QString &detail)
{
    if (!_pullFailure)
        _pullFailure = new TranslatedError(_window, pullError, this);
    _pullFailure->set(key, detail);
}

bool BaseAb::saysListFull() const
{
    return _pullFailure && _pullFailure->showsCounted();
}

void BaseAb::sayListFull(qint64 bound, const QString &key)
{
    if (bound <= 0) {
        if (saysListFull())
            pullError.setValue({});
        return;
    }
    if (!pullError.value().isEmpty() && !saysListFull())
        return;
    if (!_pullFailure)
        _pullFailure = new TranslatedError(_window, pullError, this);
    _pullFailure->setCounted(key, bound);
}

void BaseAb::setPushFailure(const QString &key, const QString &detail)
{
    if (!_pushFailure)
        _pushFailure = new TranslatedError(_window, pushError, this);
    _pushFailure->set(key, detail);
}

namespace {

// Suspends a caller of a read that is already running until the reads end.
struct AbPullWaiter {
    std::vector<std::coroutine_handle<>> &waiters;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { waiters.push_back(handle); }
    void await_resume() const noexcept {}
};

} // namespace

BaseAb::~BaseAb()
{
    releasePullWaiters();
}

void BaseAb::releasePullWaiters()
{
    for (const std::coroutine_handle<> waiter : std::exchange(_pullWaiters, {}))
        resumeLater(waiter);
}

PeerPtr BaseAb::findPeer(const QString &id) const
{
    for (const PeerPtr &p : peers)
        if (p->id == id)
            return p;
    return nullptr;
}

QList<QRgb> BaseAb::usedColors() const
{
    QList<QRgb> used;
    for (qint64 c : tagColors)
        used.append(QRgb(quint32(c)));
    return used;
}

Task<void> BaseAb::pullAb(bool quiet)
{
    QPointer<BaseAb> self(this);
    debugPrint(QStringLiteral("pull ab \"%1\"").arg(name()));
    if (_pulling) {
        _pullAgainQuiet = _pullAgain ? (_pullAgainQuiet && quiet) : quiet;
        _pullAgain = true;
        co_await AbPullWaiter{_pullWaiters};
        co_return;
    }
    _pulling = true;
    // The pages freed meanwhile go back to the system after the pull (see FreedMemoryPassHold).
    const FreedMemoryPassHold holdPasses;
    bool nextQuiet = quiet;
    for (;;) {
        co_await whileAlive(self, pullOnce(nextQuiet));
        if (!_pullAgain)
            break;
        _pullAgain = false;
        nextQuiet = _pullAgainQuiet;
    }
    _pulling = false;
    releasePullWaiters();
}

Task<void> BaseAb::pullOnce(bool quiet)
{
    QPointer<BaseAb> self(this);
    if (!quiet) {
        loading.setValue(true);
        pullError.setValue({});
    }
    initialized = false;
    try {
        auto awaited1 = pullAbImpl(quiet);
        const bool ok = co_await std::move(awaited1);
        if (self)
            initialized = ok;
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("pull ab \"%1\" failed: %2").arg(self ? name() : QString(), QString::fromUtf8(e.what())));
    }
    if (self) {
        loading.setValue(false);
        emit changed();
    }
}

void BaseAb::_reportPullFailure(const QString &key, const QString &error, bool quiet, int lastStatus, const AccountSession &session)
{
    if (session.ended() || !(session == _user.session()))
        return;
    if (!quiet)
        setPullFailure(key, error);
    if (!pullError.value().isEmpty() && lastStatus == 401)
        runDetached(_user.reset(true), QStringLiteral("reset login"));
}

void BaseAb::_errorToast(const QString &text)
{
    showToast(_window, text, QColor(Qt::red));
}

QString orderedPeerJsonText(const QJsonObject &peer)
{
    // The peer record's order, but for the password: the peers added from the lists carry
    // none, and "Add ID" builds {"id", "alias", "tags"} and then puts the password after them.
    static const char *const order[] = {
        "id",      "hash",        "username",  "hostname",          "platform",    "alias",   "tags", "forceAlwaysRelay",
        "rdpPort", "rdpUsername", "loginName", "device_group_name", "same_server", "password"};
    QList<QPair<QString, QJsonValue>> members;
    QSet<QString> done;
    for (const char *key : order) {
        const QString k = QLatin1String(key);
        if (peer.contains(k)) {
            members.append({k, peer.value(k)});
            done.insert(k);
        }
    }
    for (auto it = peer.begin(); it != peer.end(); ++it)
        if (!done.contains(it.key()))
            members.append({it.key(), it.value()});
    return orderedJsonObject(members);
}

Task<std::optional<QList<AbPeerFields>>> copyAbPeerFieldsInSlices(QPointer<QObject> owner, PeerList list, bool withHash,
                                                                  std::function<bool()> stillWanted)
{
    QList<AbPeerFields> out;
    out.reserve(list.size());
    QElapsedTimer slice;
    slice.start();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // (The clock is read every 256 records; with no budget at all, after each one.)
        const qint64 budget = guiSliceBudgetNs();
        if (i > 0 && (budget == 0 || (i & 255) == 255) && slice.nsecsElapsed() >= budget) {
            co_await laterTurn();
            if (!owner || (stillWanted && !stillWanted())) {
                releaseInBackground(std::move(out));
                releaseInBackground(std::move(list));
                co_return std::nullopt;
            }
            slice.restart();
        }
        AbPeerFields kept = AbPeerFields::of(*list.at(i));
        if (!withHash)
            kept.hash = QString();
        out.append(std::move(kept));
    }
    // A change of the book meanwhile may have left this the last reference to its former list.
    releaseInBackground(std::move(list));
    co_return out;
}
