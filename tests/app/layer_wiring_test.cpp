#include "support/test_support.h"

#include "app/layer_wiring.h"
#include "foundation/platform_ffi.h"
#include "widgets/session_dialog_router.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "foundation/window_root.h"
#include "models/ffi.h"

namespace {
struct LayerWiringTestRoot : QObject, WindowRoot {
    void rebuildWindow() override { ++rebuilt; }
    int rebuilt = 0;
};
} // namespace

// The session objects reach the dialogs above them only through what the start-up wires:
// before it nothing of the widget layer is attached to them, after it each gets one router.
class LayerWiringTest : public QObject {
    Q_OBJECT

    static int routersOf(const FFI &session)
    {
        return int(session.findChildren<SessionDialogRouter *>(QString(), Qt::FindDirectChildrenOnly).size());
    }

private slots:
    void sessionsGetTheirDialogRouterFromTheWiring()
    {
        WindowContext window(DesktopType::remote, 1);
        awaitTask(window.platformFFI().init(QStringLiteral("remote")));

        // Loading the library registers nothing by itself.
        QVERIFY(!FFI::dialogPresenterFactory());
        FFI unwired(window);
        QCOMPARE(routersOf(unwired), 0);

        wireLayers();
        FFI wired(window);
        QCOMPARE(routersOf(wired), 1);

        // Every window kind's start-up wires again: still one router per session.
        wireLayers();
        FFI again(window);
        QCOMPARE(routersOf(again), 1);
    }

    // A language switch of the window shows it anew through the root its start-up wired, and
    // through nothing once that root is gone.
    void aLanguageSwitchReachesTheWiredRootWhileItLives()
    {
        auto window = startedWindow();
        auto root = std::make_unique<LayerWiringTestRoot>();
        reloadCurrentWindow(*window);
        QCOMPARE(root->rebuilt, 0);
        wireWindowRoot(*window, root.get());
        reloadCurrentWindow(*window);
        QCOMPARE(root->rebuilt, 1);
        root.reset();
        QVERIFY(!window->registry().isRegistered<WindowRoot>());
        reloadCurrentWindow(*window);
    }
};

TESSAVON_TEST_MAIN(LayerWiringTest)
#include "layer_wiring_test.moc"
