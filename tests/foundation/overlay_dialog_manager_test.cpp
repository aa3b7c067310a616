/*
 * Exercises the dialog manager of a window: show() finds an overlay, has a mask layer made on it,
 * runs the builder and suspends its task until the dialog is closed. Closing by result, tag, mask
 * click, back action, or the loss of page, manager or window must each end that task and free the
 * tag. Tags change at once, while widgets and some tasks go on a later turn of the event loop, so
 * those checks wait. The tests share one window, but each gets a root overlay of its own.
 */
#include "foundation/blockable_overlay_state.h"
#include "widgets/dialogs/loading_dialog.h"
#include "foundation/root_overlay.h"
#include "foundation/mobile_actions_geometry.h"
#include "foundation/overlay_dialog_manager.h"
#include "widgets/session/blockable_overlay.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/dialogs/overlay_dialog_entry.h"
#include "foundation/window_context.h"
#include "foundation/window_services.h"
#include "foundation/core_bridge.h"
#include "bridge_error.h"
#include "tessavon_impl.h"
#include "support/test_support.h"
#include "base/detached_task.h"
#include "base/task.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using Result = OverlayDialogManager::Result;

namespace {
// A dialog that hands its close function to the test.
OverlayDialogManager::Builder simpleDialog(OverlayDialogManager::Close *closeOut = nullptr, const QString &name = QStringLiteral("simple"))
{
    // The close function is handed out while the builder runs, so closeOut must still be valid
    // then. Callers can use it as soon as show() has returned its task.
    return [closeOut, name](OverlayDialogManager::SetState, OverlayDialogManager::Close close, QWidget *) -> QWidget * {
        if (closeOut)
            *closeOut = close;
        auto *content = new QLabel(QStringLiteral("content"));
        content->setObjectName(name + QStringLiteral("Content"));
        auto *dialog = new CustomAlertDialog(content, {});
        dialog->setObjectName(name);
        return dialog;
    };
}

// QCoro::waitFor never returns when the task fails: catch inside a coroutine of our own.
Task<QString> failureOf(Task<Result> task)
{
    // The message of the exception becomes the result, and an empty text means that the task ended
    // normally. The task's own result is dropped.
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// A dialog layer that writes down what the manager asks of it.
class RecordingLayer : public QObject, public DialogLayer {
public:
    // An overlay that is no widget leaves "on" null, since qobject_cast gives null for it.
    RecordingLayer(QObject *overlay, std::function<void()> onMaskClick) : on(qobject_cast<QWidget *>(overlay)), onMaskClick(std::move(onMaskClick)) {}
    // The dialog goes with its layer, as it does with the program's.
    ~RecordingLayer() override { delete shown.data(); }
    QStringList calls;
    QPointer<QWidget> on;
    QPointer<QWidget> shown;
    std::function<void()> onMaskClick;

    QObject *object() override { return this; }
    QWidget *overlay() const override { return on; }
    void setDialog(QObject *dialog) override
    {
        calls << QStringLiteral("setDialog ") + dialog->objectName();
        // A dialog that is no widget is recorded by name but leaves "shown" null, and hasDialog()
        // then answers false.
        shown = qobject_cast<QWidget *>(dialog);
    }
    bool hasDialog() const override { return shown; }
    void dialogChanged() override { calls << QStringLiteral("dialogChanged"); }
    void remove() override
    {
        calls << QStringLiteral("remove");
        // Deletion is put off because remove() can be reached from this layer's own onMaskClick;
        // deleting at once would destroy that function while it is still running.
        deleteLater();
    }
};

// Lists the masks now showing directly on the host. Masks on a page overlay inside the host are
// left out, which lets a test tell the two places apart, and so are hidden ones, even if they are
// not deleted yet.
QList<OverlayDialogEntry *> entriesOn(QWidget *host)
{
    QList<OverlayDialogEntry *> list;
    for (auto *entry : host->findChildren<OverlayDialogEntry *>(Qt::FindDirectChildrenOnly))
        if (entry->isVisible())
            list << entry;
    return list;
}
} // namespace

// Runs the manager against a shown root widget that is replaced for each test and data row. The
// window lives from the first test to the last, so a test that changes its root overlay relies on
// init() to set it afresh.
class OverlayDialogManagerTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;
    std::unique_ptr<QWidget> _root;

private slots:
    void initTestCase() { _context = startedWindow(); }
    void init()
    {
        CoreTestApi::instance().reset();
        _root = std::make_unique<QWidget>();
        _root->resize(800, 600);
        // The root has to be shown, because isVisible() is false for children of a hidden window
        // and entriesOn() would then find nothing.
        _root->show();
        _context->rootOverlay().setOverlay(_root.get());
    }
    void cleanup()
    {
        _root.reset();
        // Carries out the deletions still queued by deleteLater(), so that no leftovers of one
        // test reach the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void cleanupTestCase() { _context.reset(); }

    void countsTagsOnAFreshManager()
    {
        OverlayDialogManager manager(*_context);
        // Without a tag of its own a dialog takes the next number of the manager's counter. The
        // loading dialog draws from the same counter, hence "1" between "0" and "2".
        runDetached(manager.show(simpleDialog()));
        QCOMPARE(manager.tags(), (QStringList{"0"}));
        const QString loading = showLoading(manager, QStringLiteral("Connecting..."));
        QCOMPARE(loading, QStringLiteral("1"));
        runDetached(manager.show(simpleDialog()));
        QCOMPARE(manager.tags(), (QStringList{"0", "1", "2"}));
        QCOMPARE(entriesOn(_root.get()).size(), 3);
        manager.dismissAll();
        QVERIFY(manager.tags().isEmpty());
    }

    void failsWithoutOverlayAndChangesNothing()
    {
        _context->rootOverlay().setOverlay(nullptr);
        OverlayDialogManager manager(*_context);
        // With no page applied the manager falls back on the root overlay, which is null here. The
        // error has to come out of the task: thrown by the call to show() itself, it would pass
        // failureOf() by.
        const QString failure = QCoro::waitFor(failureOf(manager.show(simpleDialog())));
        QCOMPARE(failure, QString::fromLatin1(OverlayDialogManager::kNoOverlayError));
        QVERIFY(manager.tags().isEmpty());
        // The counter did not move.
        _context->rootOverlay().setOverlay(_root.get());
        runDetached(manager.show(simpleDialog()));
        QCOMPARE(manager.tags(), (QStringList{"0"}));
        manager.dismissAll();
    }

    // The manager names no widget of the layer above: each dialog's mask layer is made by the
    // window's services, which are handed the overlay; a window whose services make none shows
    // no dialog and keeps no tag for it.
    void dialogsAreShownOnLayersTheWindowsServicesMake_data()
    {
        // 0 leaves the services without a dialogLayer function, 1 gives one that returns null, and
        // 2 gives one that makes a RecordingLayer.
        QTest::addColumn<int>("maker");
        QTest::addColumn<bool>("clickMaskDismiss");
        QTest::newRow("no maker") << 0 << false;
        QTest::newRow("a maker that makes none") << 1 << false;
        QTest::newRow("a layer") << 2 << false;
        QTest::newRow("a layer whose mask click closes") << 2 << true;
    }
    void dialogsAreShownOnLayersTheWindowsServicesMake()
    {
        QFETCH(int, maker);
        QFETCH(bool, clickMaskDismiss);
        // The layer functions hold these two by reference. They are declared before the services,
        // the window and the manager and so outlive them.
        QList<QObject *> overlays;
        QPointer<RecordingLayer> made;
        auto services = std::make_shared<WindowServices>();
        if (maker == 1)
            services->dialogLayer = [&overlays](QObject *overlay, std::function<void()>) -> DialogLayer * {
                overlays << overlay;
                return nullptr;
            };
        if (maker == 2)
            services->dialogLayer = [&overlays, &made](QObject *overlay, std::function<void()> onMaskClick) -> DialogLayer * {
                overlays << overlay;
                made = new RecordingLayer(overlay, std::move(onMaskClick));
                return made.data();
            };
        WindowContext window(services, DesktopType::main);
        window.rootOverlay().setOverlay(_root.get());
        OverlayDialogManager manager(window);
        OverlayDialogManager::SetState setState;
        OverlayDialogManager::Close close;
        QWidget *builtOn = nullptr;
        auto builder = [&setState, &close, &builtOn](OverlayDialogManager::SetState set, OverlayDialogManager::Close closer, QWidget *on) -> QWidget * {
            builtOn = on;
            setState = set;
            close = closer;
            auto *view = new QLabel(QStringLiteral("content"));
            view->setObjectName(QStringLiteral("layered"));
            return view;
        };
        // show() has to get as far as building the dialog before it returns, since the checks
        // below look at the layer without letting the event loop run.
        Task<QString> outcome = failureOf(manager.show(builder, {QStringLiteral("t"), clickMaskDismiss, false}));
        if (maker < 2) {
            QCOMPARE(awaitTask(std::move(outcome)), QString::fromLatin1(OverlayDialogManager::kNoLayerError));
            QCOMPARE(overlays, maker == 1 ? QList<QObject *>{_root.get()} : QList<QObject *>{});
            QVERIFY(manager.tags().isEmpty());
            // The builder would have filled setState. That it is still empty shows that the layer
            // is asked for before anything is built.
            QVERIFY(!setState);
            QVERIFY(entriesOn(_root.get()).isEmpty());
            return;
        }
        QCOMPARE(overlays, QList<QObject *>{_root.get()});
        QVERIFY(made);
        // The dialog is built on the overlay its layer lies on.
        QCOMPARE(builtOn, _root.get());
        QCOMPARE(made->calls, QStringList{QStringLiteral("setDialog layered")});
        QCOMPARE(manager.tags(), QStringList{QStringLiteral("t")});
        // The program's own layer is not made behind the services' back.
        QVERIFY(entriesOn(_root.get()).isEmpty());
        // Even a change that does nothing is reported to the layer, which is how the dialog learns
        // that it has to refresh.
        setState([] {});
        QCOMPARE(made->calls.last(), QStringLiteral("dialogChanged"));
        // The function is called in both rows, so the manager must hand over a callable one even
        // when mask clicks do not close: calling an empty std::function throws.
        made->onMaskClick();
        if (clickMaskDismiss) {
            QCOMPARE(made->calls.last(), QStringLiteral("remove"));
            QVERIFY(manager.tags().isEmpty());
        } else {
            QCOMPARE(made->calls.last(), QStringLiteral("dialogChanged"));
            QCOMPARE(manager.tags(), QStringList{QStringLiteral("t")});
            close(std::nullopt);
            QCOMPARE(made->calls.last(), QStringLiteral("remove"));
        }
        // An empty text means that the task ended without an exception, by mask click or by
        // close().
        QCOMPARE(awaitTask(std::move(outcome)), QString());
        // The layer goes through deleteLater(), so the pointer clears once the event loop has run.
        QTRY_VERIFY(!made);
        QVERIFY(manager.tags().isEmpty());
    }

    // The manager takes the views it is given as objects; the program's layer holds only a
    // widget. A view that is none neither shows nor leaves a mask or a tag behind, and its task
    // ends without a result.
    void aViewThatIsNoWidgetLeavesNothingBehind()
    {
        OverlayDialogManager manager(*_context);
        QPointer<QObject> view;
        auto builder = [&view](OverlayDialogManager::SetState, OverlayDialogManager::Close, QWidget *) -> QObject * {
            view = new QObject;
            return view.data();
        };
        Task<Result> task = manager.show(builder, {QStringLiteral("plain"), false, false});
        // This search covers hidden and nested entries too, so it is stricter than entriesOn():
        // the mask must be deleted, not merely hidden.
        QTRY_VERIFY(_root->findChildren<OverlayDialogEntry *>().isEmpty());
        QTRY_VERIFY(view.isNull());
        // The task must end by itself here. Nobody holds a close function for this dialog, so a
        // task left waiting would block the test.
        QVERIFY(!awaitTask(std::move(task)).has_value());
        QVERIFY(manager.tags().isEmpty());
    }

    void completesWithTheResultOfClose()
    {
        OverlayDialogManager manager(*_context);
        OverlayDialogManager::Close close;
        auto task = manager.show(simpleDialog(&close), {QStringLiteral("t"), false, false});
        QVERIFY(manager.existing(QStringLiteral("t")));
        close(QVariant(42));
        // The tag is free as soon as close() returns, before the task is awaited. The mask may
        // follow later, hence the waiting check at the end.
        QVERIFY(!manager.existing(QStringLiteral("t")));
        const Result result = QCoro::waitFor(std::move(task));
        QVERIFY(result.has_value());
        QCOMPARE(result->toInt(), 42);
        QTRY_VERIFY(entriesOn(_root.get()).isEmpty());
    }

    void dismissingCompletesWithNone_data()
    {
        QTest::addColumn<bool>("byTag");
        QTest::newRow("by tag") << true;
        QTest::newRow("all") << false;
    }
    void dismissingCompletesWithNone()
    {
        QFETCH(bool, byTag);
        OverlayDialogManager manager(*_context);
        auto task = manager.show(simpleDialog(), {QStringLiteral("a"), false, false});
        // The second dialog separates the two ways of dismissing: by tag it stays, with one mask
        // left, while dismissAll() takes it along and leaves none.
        runDetached(manager.show(simpleDialog(), {QStringLiteral("b"), false, false}));
        // An unknown tag changes nothing.
        manager.dismissByTag(QStringLiteral("zzz"));
        QCOMPARE(manager.tags(), (QStringList{"a", "b"}));
        if (byTag)
            manager.dismissByTag(QStringLiteral("a"));
        else
            manager.dismissAll();
        QVERIFY(!manager.existing(QStringLiteral("a")));
        QCOMPARE(manager.existing(QStringLiteral("b")), byTag);
        // A dismissed dialog gives an empty Result, not one holding an invalid QVariant, so
        // callers can tell dismissal from an answer.
        QCOMPARE(QCoro::waitFor(std::move(task)), Result());
        QTRY_COMPARE(entriesOn(_root.get()).size(), byTag ? 1 : 0);
        manager.dismissAll();
    }

    // Fault once described: a second dialog under an open tag left the first one on screen
    // with no way to dismiss it.
    void reusingAnOpenTagClosesTheEarlierDialog()
    {
        OverlayDialogManager manager(*_context);
        OverlayDialogManager::Close closeFirst;
        auto first = manager.show(simpleDialog(&closeFirst, QStringLiteral("first")), {QStringLiteral("same"), false, false});
        auto second = manager.show(simpleDialog(nullptr, QStringLiteral("second")), {QStringLiteral("same"), false, false});
        // Nothing closed the first dialog by hand; showing the second under the same tag is what
        // ends this task.
        QCOMPARE(QCoro::waitFor(std::move(first)), Result());
        QTRY_COMPARE(entriesOn(_root.get()).size(), 1);
        QVERIFY(_root->findChild<QWidget *>(QStringLiteral("second")));
        QCOMPARE(manager.tags(), (QStringList{"same"}));
        // A late close of the first does not take the second's tag away.
        closeFirst(std::nullopt);
        // A close function is bound to its own dialog, not to the tag. If it went by tag, the late
        // call would dismiss the second dialog.
        QVERIFY(manager.existing(QStringLiteral("same")));
        manager.dismissByTag(QStringLiteral("same"));
        QCOMPARE(QCoro::waitFor(std::move(second)), Result());
        QTRY_VERIFY(entriesOn(_root.get()).isEmpty());
    }

    void maskClicksCloseOnlyWithClickMaskDismiss_data()
    {
        QTest::addColumn<bool>("clickMaskDismiss");
        QTest::newRow("dismissible") << true;
        QTest::newRow("not dismissible") << false;
    }
    void maskClicksCloseOnlyWithClickMaskDismiss()
    {
        QFETCH(bool, clickMaskDismiss);
        OverlayDialogManager manager(*_context);
        runDetached(manager.show(simpleDialog(), {QStringLiteral("m"), clickMaskDismiss, false}));
        // value(0) gives null for an empty list, so a missing mask fails the next check instead of
        // crashing.
        auto *entry = entriesOn(_root.get()).value(0);
        QVERIFY(entry);
        QWidget *dialog = entry->dialog();
        // Inside the dialog (on its label): never closes.
        auto *label = dialog->findChild<QLabel *>(QStringLiteral("simpleContent"));
        // A label leaves mouse presses unhandled and Qt passes them on to its parents, so this
        // click would reach the mask if nothing on the way stopped it.
        QTest::mouseClick(label, Qt::LeftButton);
        QVERIFY(manager.existing(QStringLiteral("m")));
        // On the mask.
        QTest::mouseClick(entry, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(manager.existing(QStringLiteral("m")), !clickMaskDismiss);
        manager.dismissAll();
    }

    void maskTakesPointerInputFromThePage()
    {
        auto *button = new QPushButton(QStringLiteral("behind"), _root.get());
        button->setGeometry(0, 0, 100, 40);
        button->show();
        QSignalSpy clicked(button, &QPushButton::clicked);
        OverlayDialogManager manager(*_context);
        runDetached(manager.show(simpleDialog()));
        // The click goes to whatever lies topmost at that point, as a real one would. Sent to the
        // button directly it would arrive even under a mask and prove nothing.
        QTest::mouseClick(_root->childAt(QPoint(20, 20)), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicked.size(), 0);
        manager.dismissAll();
    }

    void backActionIsTakenByTheTopmostHook()
    {
        OverlayDialogManager manager(*_context);
        QVERIFY(!manager.handleBackAction());
        runDetached(manager.show(simpleDialog(), {QStringLiteral("lower"), false, true}));
        runDetached(manager.show(simpleDialog(), {QStringLiteral("upper"), false, false}));
        // The upper dialog was not shown to close on back, yet it takes the action and stays open.
        // The lower one must stay too: it is still there to answer the second call, after the
        // upper has gone.
        QVERIFY(manager.handleBackAction());
        QVERIFY(manager.existing(QStringLiteral("upper")));
        manager.dismissByTag(QStringLiteral("upper"));
        QVERIFY(manager.handleBackAction());
        QVERIFY(!manager.existing(QStringLiteral("lower")));
        QVERIFY(!manager.handleBackAction());
    }

    void loadingCancelClosesEveryDialogThenRunsOnCancel()
    {
        OverlayDialogManager manager(*_context);
        // A dialog unrelated to the loading one, there to show that Cancel clears the whole
        // manager and not just its own tag.
        runDetached(manager.show(simpleDialog(), {QStringLiteral("other"), false, false}));
        QStringList seen;
        showLoading(manager, QStringLiteral("Connecting..."), [&] { seen = manager.tags(); });
        auto *cancel = _root->findChild<QPushButton *>(QStringLiteral("dialogButton_Cancel"));
        QVERIFY(cancel);
        QCOMPARE(_root->findChild<QLabel *>(QStringLiteral("loadingText"))->text(), QStringLiteral("Connecting..."));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(manager.tags().isEmpty());
        QVERIFY(seen.isEmpty()); // onCancel ran after everything was dismissed
    }

    void loadingEscapeCancels()
    {
        OverlayDialogManager manager(*_context);
        bool cancelled = false;
        showLoading(manager, QStringLiteral("Connecting..."), [&] { cancelled = true; });
        auto *dialog = _root->findChild<CustomAlertDialog *>();
        dialog->setFocus();
        // Escape has to do both things that the Cancel button does: run the callback and close the
        // dialog.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(cancelled);
        QVERIFY(manager.tags().isEmpty());
    }

    void destroyedManagerCompletesItsDialogs()
    {
        auto manager = std::make_unique<OverlayDialogManager>(*_context);
        auto task = manager->show(simpleDialog());
        manager.reset();
        // The task outlives the manager that made it. Unless the destructor completes its open
        // dialogs, this wait would never return.
        QCOMPARE(QCoro::waitFor(std::move(task)), Result());
        QTRY_VERIFY(entriesOn(_root.get()).isEmpty());
    }

    // A window torn down while a core call and a dialog of its own were pending left both
    // tasks suspended for ever (leaked frames); resuming them into the dead window would crash.
    void aWindowThatGoesEndsItsPendingCallAndDialog()
    {
        auto window = startedWindow();
        QWidget root;
        root.resize(400, 300);
        root.show();
        window->rootOverlay().setOverlay(&root);
        // The starting values are the opposite of what is expected, so a check passes only if the
        // coroutine has really written its outcome.
        struct Outcome {
            bool ended = false;
            bool sawWindow = true;
            std::optional<QString> error;
            Result result = QVariant(QStringLiteral("unset"));
        };
        // The window and the outcome come in as parameters because a coroutine copies those into
        // its frame. The QPointer turns null when the window dies, which lets the resumed code see
        // that.
        auto call = [](QPointer<WindowContext> w, Outcome *out) -> Task<void> {
            try {
                co_await w->coreBridge().binding().mainGetOption(QStringLiteral("k"));
            } catch (const BridgeError &e) {
                out->error = e.code();
            }
            out->sawWindow = bool(w);
            out->ended = true;
        };
        auto dialog = [](QPointer<WindowContext> w, Outcome *out) -> Task<void> {
            auto shown = w->dialogManager().show(simpleDialog());
            out->result = co_await std::move(shown);
            out->sawWindow = bool(w);
            out->ended = true;
        };
        // Declared ahead of the tasks, which write through plain pointers to these after the
        // window has gone.
        Outcome callOutcome;
        Outcome dialogOutcome;
        auto callTask = call(window.get(), &callOutcome);
        auto dialogTask = dialog(window.get(), &dialogOutcome);
        QCOMPARE(entriesOn(&root).size(), 1);
        QVERIFY(!callOutcome.ended);
        QVERIFY(!dialogOutcome.ended);

        window.reset();
        // Nothing resumes inside the window's destruction; both end on a later turn.
        QVERIFY(!callOutcome.ended);
        QVERIFY(!dialogOutcome.ended);
        QTRY_VERIFY(callOutcome.ended);
        QTRY_VERIFY(dialogOutcome.ended);
        // The pending call ends with an error, as no answer can come any more, while the dialog
        // ends with an ordinary empty result.
        QCOMPARE(callOutcome.error, std::optional<QString>(QStringLiteral("PORT_CLOSED")));
        QVERIFY(!callOutcome.sawWindow);
        QCOMPARE(dialogOutcome.result, Result());
        QVERIFY(!dialogOutcome.sawWindow);
        QVERIFY(callTask.isReady());
        QVERIFY(dialogTask.isReady());
        // The root belongs to the test and outlives the window, so the mask does not vanish with a
        // parent and has to be taken down.
        QTRY_VERIFY(entriesOn(&root).isEmpty());
    }

    void dialogsOfAPageThatGoesAreClosed()
    {
        OverlayDialogManager manager(*_context);
        auto *state = new BlockableOverlayState(_root.get());
        auto *overlay = new BlockableOverlay(state, new QLabel(QStringLiteral("page")), _root.get());
        // From here on dialogs lie on the page's overlay instead of the root, which is why
        // deleting that overlay takes the dialog along.
        state->applyToDialogManager(manager);
        auto task = manager.show(simpleDialog(), {QStringLiteral("page-dialog"), false, false});
        delete overlay;
        // The tag must be gone as soon as the overlay is deleted, with no turn of the event loop
        // between.
        QVERIFY(!manager.existing(QStringLiteral("page-dialog")));
        QCOMPARE(QCoro::waitFor(std::move(task)), Result());
    }

    void aBuilderWithoutViewLeavesNoMask()
    {
        OverlayDialogManager manager(*_context);
        // The layer is made before the builder runs, so a builder that returns null leaves a mask
        // already on the overlay. It must be removed and the task ended, or the page would stay
        // covered.
        auto task = manager.show([](auto, auto, QWidget *) -> QWidget * { return nullptr; });
        QCOMPARE(QCoro::waitFor(std::move(task)), Result());
        QVERIFY(manager.tags().isEmpty());
        QTRY_VERIFY(entriesOn(_root.get()).isEmpty());
    }

    void pageOverlayTakesTheDialogs()
    {
        OverlayDialogManager manager(*_context);
        auto *state = new BlockableOverlayState(_root.get());
        auto *page = new QLabel(QStringLiteral("page"));
        auto *overlay = new BlockableOverlay(state, page, _root.get());
        overlay->setGeometry(0, 0, 400, 300);
        overlay->show();
        state->applyToDialogManager(manager);
        QCOMPARE(manager.overlay(), overlay);
        runDetached(manager.show(simpleDialog()));
        QCOMPARE(entriesOn(overlay).size(), 1);
        // The page overlay is a child of the root, so this holds only because entriesOn() does not
        // search deeper than direct children.
        QVERIFY(entriesOn(_root.get()).isEmpty());
        manager.dismissAll();
        // When the page goes, the root overlay takes over again.
        delete overlay;
        QCOMPARE(manager.overlay(), _root.get());
    }

    void blockedPageReceivesNoClicksAndAPressLiftsTheBlock()
    {
        auto *state = new BlockableOverlayState(_root.get());
        auto *page = new QPushButton(QStringLiteral("page"));
        QSignalSpy clicked(page, &QPushButton::clicked);
        auto *overlay = new BlockableOverlay(state, page, _root.get());
        overlay->setGeometry(0, 0, 400, 300);
        overlay->show();
        OverlayDialogManager manager(*_context);
        state->applyToDialogManager(manager);
        QSignalSpy changes(&state->middleBlocked(), &ObservableBool::changed);
        state->setMiddleBlocked(true);
        state->setMiddleBlocked(true);
        // Setting the value it already has is silent: two calls, one signal.
        QCOMPARE(changes.size(), 1);
        // While blocked, the topmost child at this point is not the page. The press is swallowed
        // and lifts the block, so the button sees no click yet.
        QTest::mouseClick(overlay->childAt(QPoint(50, 50)), Qt::LeftButton);
        QCOMPARE(clicked.size(), 0);
        QVERIFY(!state->isMiddleBlocked());
        // The target is looked up again, because with the block gone the same point now leads to
        // the page.
        QTest::mouseClick(overlay->childAt(QPoint(50, 50)), Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
    }

    // A dialog on the window gives the keyboard back to the field that had it, also when the
    // window did not hold the keyboard as the dialog came or went (a menu's window, or the
    // window manager, had it for a moment): the window's own focus is what comes back.
    // Fault: the program's focus of that moment was kept (another window's, or none), and the
    // keyboard fell to whatever came next in the window.
    void closingADialogGivesTheWindowsFocusBack_data()
    {
        QTest::addColumn<bool>("awayAsItOpens");
        QTest::addColumn<bool>("awayAsItCloses");
        QTest::newRow("window holds the keyboard throughout") << false << false;
        QTest::newRow("another window holds it as the dialog opens") << true << false;
        QTest::newRow("another window holds it as the dialog closes") << false << true;
    }
    void closingADialogGivesTheWindowsFocusBack()
    {
        QFETCH(bool, awayAsItOpens);
        QFETCH(bool, awayAsItCloses);
        // Created first, so it stands ahead of the other field in the tab order. It gives the
        // focus somewhere else to land if it is not properly handed back.
        auto *before = new QLineEdit(_root.get());
        before->setObjectName(QStringLiteral("fieldBefore"));
        auto *field = new QLineEdit(_root.get());
        field->setObjectName(QStringLiteral("field"));
        field->move(0, 40);
        before->show();
        field->show();
        QWidget other;
        auto *otherField = new QLineEdit(&other);
        other.setGeometry(900, 0, 200, 100);
        other.show();
        // Activation goes through the window system and may take a few turns, so the lambda waits
        // until the window is really the active one.
        const auto activate = [](QWidget *window) {
            window->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), window);
        };
        activate(_root.get());
        field->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), field);

        if (awayAsItOpens) {
            activate(&other);
            // The program's focus is now in a different window, while the root still remembers its
            // own field. The dialog has to note the latter.
            otherField->setFocus();
        }
        // The mask is driven directly, without a manager, since giving back the focus is the
        // entry's own work.
        auto *entry = new OverlayDialogEntry(_root.get(), {});
        auto *dialog = new QWidget;
        auto *inDialog = new QLineEdit(dialog);
        entry->setDialog(dialog);
        activate(_root.get());
        // Moves the root's own focus into the dialog, so that finding it in the field at the end
        // takes an actual handing back.
        inDialog->setFocus(Qt::PopupFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), inDialog);

        if (awayAsItCloses)
            activate(&other);
        entry->remove();
        // In the last row the dialog went while the other window was active, so the focus handed
        // back shows only once the root is active again.
        activate(_root.get());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(field));
    }

    void mobileActionsBarGeometry()
    {
        // The scale does not follow its argument in plain proportion: 1.0 gives 2.0, yet 0.3 gives
        // 0.85 and not 0.6.
        QCOMPARE(mobileActionsBarScale(0.3), 0.85);
        QCOMPARE(mobileActionsBarScale(1.0), 2.0);
        // On an area of 1000 by 800 the bar starts at x 400 and y 675, which is 125 above the
        // lower edge.
        QCOMPARE(initialMobileActionsPosition(QSizeF(1000, 800), 1.0), QPointF(400, 675));
    }

    void mobileActionsVisibility()
    {
        OverlayDialogManager manager(*_context);
        auto &core = CoreTestApi::instance();
        core.override(QStringLiteral("get_local_ui_option"), QStringLiteral("[\"\", true]"));
        // Set to the opposite of what is expected, so the check shows that loading has changed it.
        // The same is done with true before the stored "N" is loaded.
        manager.setMobileActionsOverlayVisible(false, false);
        manager.loadMobileActionsOverlayVisible();
        QVERIFY(manager.mobileActionsOverlayVisible().value()); // unset means visible
        core.clearCalls();
        // Without an entry of its own, hiding changes nothing.
        manager.hideMobileActionsOverlay();
        QVERIFY(core.callsOf(QStringLiteral("set_local_ui_option")).isEmpty());
        QPointer<QWidget> bar = new QWidget(_root.get());
        bar->show();
        // The callback holds its own QPointer to the bar, so it stays harmless if the bar has been
        // deleted before it runs.
        manager.setMobileActionsOverlayEntry(bar, [bar] {
            if (bar)
                bar->hide();
        });
        manager.hideMobileActionsOverlay();
        // Off the screen at once, gone with the next turn.
        QVERIFY(bar && !bar->isVisible());
        QTRY_VERIFY(bar.isNull());
        QVERIFY(!manager.mobileActionsOverlayVisible().value());
        const auto stored = core.callsOf(QStringLiteral("set_local_ui_option"));
        // Hiding stores the new state exactly once, as "N", the text that the load at the end
        // reads back as hidden.
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0]["args"].toObject()["k"].toString(), QStringLiteral("showMobileActions"));
        QCOMPARE(stored[0]["args"].toObject()["v"].toString(), QStringLiteral("N"));
        core.override(QStringLiteral("get_local_ui_option"), QStringLiteral("[\"N\", true]"));
        manager.setMobileActionsOverlayVisible(true, false);
        manager.loadMobileActionsOverlayVisible();
        QVERIFY(!manager.mobileActionsOverlayVisible().value());
    }
};

TESSAVON_TEST_MAIN(OverlayDialogManagerTest)
#include "overlay_dialog_manager_test.moc"
