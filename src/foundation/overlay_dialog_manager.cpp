#include "foundation/overlay_dialog_manager.h"

#include "foundation/window_context.h"
#include "foundation/window_services.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"
#include "base/deferred_resume.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QCoreApplication>
#include <coroutine>
#include <stdexcept>

namespace {

// The completion of one dialog: set once; an awaiting task resumes on a later turn of the
// event loop, so that it never runs inside the click that closed the dialog.
struct Completion {
    bool done = false;
    OverlayDialogManager::Result result;
    std::coroutine_handle<> waiter;

    void complete(OverlayDialogManager::Result value)
    {
        if (done)
            return;
        done = true;
        result = std::move(value);
        // Queued, not posted as an event of its own: a posted event still pending at exit would
        // be dropped with the awaiting frame.
        if (auto handle = std::exchange(waiter, nullptr))
            if (releaseFromExit(handle))
                resumeLater(handle);
    }
};

// Held until the program's end, like every wait: a dialog still open then ends the wait with
// ShutdownError.
struct CompletionAwaiter {
    std::shared_ptr<Completion> completion;
    std::coroutine_handle<> waiter = nullptr;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        waiter = handle;
        completion->waiter = handle;
        [[maybe_unused]] const bool held = holdUntilExit(handle, [completion = completion] { completion->waiter = nullptr; });
    }
    OverlayDialogManager::Result await_resume() const
    {
        throwIfCutShort(waiter);
        return completion->result;
    }
};

Task<OverlayDialogManager::Result> awaitCompletion(std::shared_ptr<Completion> completion)
{
    // Named, not a temporary: g++ 12 destroys a temporary awaiter of a co_await twice.
    CompletionAwaiter awaiter{std::move(completion)};
    co_return co_await awaiter;
}

Task<OverlayDialogManager::Result> failWith(QString message)
{
    throw std::runtime_error(message.toStdString());
    co_return std::nullopt;
}

} // namespace

struct OverlayDialogManager::Dialog {
    std::shared_ptr<Completion> completer = std::make_shared<Completion>();
    // The layer, while its object lives.
    QPointer<QObject> entryObject;
    DialogLayer *entry = nullptr;

    DialogLayer *layer() const { return entryObject ? entry : nullptr; }

    void complete(Result result)
    {
        try {
            completer->complete(std::move(result));
        } catch (const std::exception &e) {
            debugPrint(QStringLiteral("Dialog complete catch error: ") + QString::fromUtf8(e.what()));
        }
        if (DialogLayer *shown = layer())
            shown->remove();
    }
};

OverlayDialogManager::OverlayDialogManager(WindowContext &context, QObject *parent) : QObject(parent), _context(context) {}

OverlayDialogManager::~OverlayDialogManager()
{
    // Nobody waits forever for a dialog of a manager that is gone.
    dismissAll();
}

void OverlayDialogManager::setOverlayState(OverlayKeyState *state)
{
    _overlayKeyState = state;
}

QObject *OverlayDialogManager::overlay() const
{
    const OverlayKeyState *state = _overlayKeyState ? _overlayKeyState.data() : &_freshState;
    return state->state(&_context.rootOverlay());
}

std::shared_ptr<OverlayDialogManager::Dialog> OverlayDialogManager::find(const QString &tag) const
{
    for (const auto &[key, dialog] : _dialogs)
        if (key == tag)
            return dialog;
    return nullptr;
}

void OverlayDialogManager::takeFromMap(const QString &tag, const std::shared_ptr<Dialog> &dialog)
{
    for (auto it = _dialogs.begin(); it != _dialogs.end(); ++it) {
        if (it->first == tag && (!dialog || it->second == dialog)) {
            _dialogs.erase(it);
            return;
        }
    }
}

void OverlayDialogManager::removeBackHook(const QString &tag)
{
    for (auto it = _backHooks.begin(); it != _backHooks.end(); ++it) {
        if (it->first == tag) {
            _backHooks.erase(it);
            return;
        }
    }
}

Task<OverlayDialogManager::Result> OverlayDialogManager::show(Builder builder, ShowOptions options)
{
    QObject *target = overlay();
    if (!target)
        return failWith(QString::fromLatin1(kNoOverlayError));
    const WindowServices::DialogLayerMaker &makeLayer = _context.services().dialogLayer;
    if (!makeLayer)
        return failWith(QString::fromLatin1(kNoLayerError));

    const QString tag = options.tag ? *options.tag : QString::number(_tagCount++);

    // A dialog still open under this tag would stay on screen out of reach of every dismiss:
    // it is closed before its tag is given to the new one.
    if (auto earlier = find(tag)) {
        takeFromMap(tag, earlier);
        earlier->complete(std::nullopt);
        removeBackHook(tag);
    }

    auto dialog = std::make_shared<Dialog>();
    _dialogs.emplace_back(tag, dialog);

    QPointer<OverlayDialogManager> self(this);
    std::weak_ptr<Dialog> weak = dialog;
    Close close = [self, tag, weak](Result result) {
        auto record = weak.lock();
        if (!record)
            return;
        // Only this dialog's own entry leaves the map: the tag may belong to a newer one.
        if (self)
            self->takeFromMap(tag, record);
        record->complete(std::move(result));
        if (self && !self->find(tag))
            self->removeBackHook(tag);
    };

    const bool clickMaskDismiss = options.clickMaskDismiss;
    DialogLayer *entry = makeLayer(target, [close, clickMaskDismiss] {
        if (clickMaskDismiss)
            close(std::nullopt);
    });
    if (!entry) {
        takeFromMap(tag, dialog);
        return failWith(QString::fromLatin1(kNoLayerError));
    }
    dialog->entry = entry;
    dialog->entryObject = entry->object();
    QPointer<QObject> entryGuard(entry->object());
    SetState setState = [entryGuard, entry](std::function<void()> change) {
        if (change)
            change();
        if (entryGuard && entry->hasDialog())
            entry->dialogChanged();
    };
    // A dialog whose overlay goes with its page is closed, not left pending.
    connect(entry->object(), &QObject::destroyed, this, [close, weak] {
        // The layer is being destroyed: nothing may touch it any more.
        if (auto record = weak.lock()) {
            record->entry = nullptr;
            record->entryObject = nullptr;
        }
        close(std::nullopt);
    });
    QObject *view = builder(setState, close, entry->overlay());
    if (view && entryGuard && !dialog->completer->done) {
        entry->setDialog(view);
    } else {
        if (view && !view->parent())
            view->deleteLater();
        // Nothing to show: no mask may stay behind.
        close(std::nullopt);
    }

    _backHooks.emplace_back(tag, options.backDismiss);
    return awaitCompletion(dialog->completer);
}

void OverlayDialogManager::dismissAll()
{
    auto dialogs = std::exchange(_dialogs, {});
    for (auto &[tag, dialog] : dialogs) {
        dialog->complete(std::nullopt);
        removeBackHook(tag);
    }
}

void OverlayDialogManager::dismissByTag(const QString &tag)
{
    if (auto dialog = find(tag)) {
        takeFromMap(tag, dialog);
        dialog->complete(std::nullopt);
    }
    removeBackHook(tag);
}

bool OverlayDialogManager::existing(const QString &tag) const
{
    return bool(find(tag));
}

QStringList OverlayDialogManager::tags() const
{
    QStringList list;
    for (const auto &[tag, dialog] : _dialogs)
        list << tag;
    return list;
}

bool OverlayDialogManager::handleBackAction()
{
    if (_backHooks.empty())
        return false;
    const auto [tag, backDismiss] = _backHooks.back();
    if (backDismiss)
        dismissByTag(tag);
    return true;
}

void OverlayDialogManager::setMobileActionsOverlayVisible(bool visible, bool store)
{
    if (store) {
        // Not awaited: the flag follows at once, the stored choice when the core has it.
        runDetached(_context.coreBridge().binding().setLocalUiOption(QStringLiteral("showMobileActions"),
                                                                     visible ? QStringLiteral("Y") : QStringLiteral("N")));
    }
    _mobileActionsOverlayVisible.setValue(visible);
}

void OverlayDialogManager::loadMobileActionsOverlayVisible()
{
    const QString stored = _context.coreBridge().binding().getLocalUiOption(QStringLiteral("showMobileActions"));
    _mobileActionsOverlayVisible.setValue(stored != QLatin1String("N"));
}

void OverlayDialogManager::setMobileActionsOverlayEntry(QObject *entry, std::function<void()> hide)
{
    _mobileActionsOverlayEntry = entry;
    _hideMobileActionsOverlayEntry = entry ? std::move(hide) : nullptr;
}

void OverlayDialogManager::hideMobileActionsOverlay(bool store)
{
    if (!_mobileActionsOverlayEntry)
        return;
    if (auto hide = std::exchange(_hideMobileActionsOverlayEntry, nullptr))
        hide();
    if (_mobileActionsOverlayEntry)
        _mobileActionsOverlayEntry->deleteLater();
    _mobileActionsOverlayEntry = nullptr;
    setMobileActionsOverlayVisible(false, store);
}

OverlayDialogManager &WindowContext::dialogManager()
{
    if (!_dialogManager)
        _dialogManager = new OverlayDialogManager(*this, this);
    return *_dialogManager;
}
