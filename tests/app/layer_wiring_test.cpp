#include "support/test_support.h"

#include "support/recorded_dialogs.h"

#include "app/layer_wiring.h"
#include "foundation/language_switch.h"
#include "foundation/my_theme.h"
#include "foundation/core_bridge.h"
#include "foundation/toast.h"
#include "foundation/window_context.h"
#include "foundation/window_helpers.h"
#include "foundation/window_root.h"
#include "models/session/session.h"
#include "models/shared/session_state.h"
#include "models/session/session_services.h"

namespace {
struct LayerWiringTestRoot : QObject, WindowRoot {
    void rebuildWindow() override { ++rebuilt; }
    int rebuilt = 0;
};
} // namespace

// The lower layers reach the views above them only through the services their window was
// made with: each window its own, none for a window made without them.
class LayerWiringTest : public QObject {
    Q_OBJECT

    // A set that records what reaches it, by window.
    struct Recorder {
        QStringList toasts;
        QStringList retranslated;
        int looks = 0;
        int sessionDialogs = 0;
        int waitingDialogs = 0;
    };
    static std::shared_ptr<const WindowServices> recordingServices(Recorder *recorder)
    {
        auto session = std::make_shared<SessionServices>();
        session->dialogs = [recorder](Session &) -> std::unique_ptr<SessionDialogs> {
            ++recorder->sessionDialogs;
            return std::make_unique<RecordedDialogs>();
        };
        session->waitingDialog = [recorder](OverlayDialogManager &, const QString &) {
            ++recorder->waitingDialogs;
            return QString();
        };
        auto set = std::make_shared<WindowServices>();
        set->toast = [recorder](WindowContext &, const QString &text, const QColor &, int) { recorder->toasts << text; };
        set->retranslate = [recorder](LanguageSwitch &, WindowContext &window) { recorder->retranslated << window.objectName(); };
        set->look = [recorder](const ThemeData &) {
            ++recorder->looks;
            return false;
        };
        set->setPart<SessionServices>(std::move(session));
        return set;
    }

private slots:
    // Fault once: the views were set once for the process, so a window made without them (a
    // test's, a tool's) showed what another window had installed.
    void eachWindowReachesOnlyItsOwnServices()
    {
        Recorder first, second;
        WindowContext a(recordingServices(&first), DesktopType::remote, 1);
        WindowContext b(recordingServices(&second), DesktopType::remote, 2);
        WindowContext bare(nullptr, DesktopType::remote, 3);
        a.setObjectName(QStringLiteral("a"));
        b.setObjectName(QStringLiteral("b"));
        for (WindowContext *window : {&a, &b, &bare})
            awaitTask(window->coreBridge().init(QStringLiteral("remote")));

        showToast(a, QStringLiteral("to a"));
        showToast(bare, QStringLiteral("to nobody"));
        LanguageSwitch::of(b).switchWindow();
        LanguageSwitch::of(bare).switchWindow();
        MyTheme::apply(a.services(), ThemeMode::light);
        Session inA(a);
        Session alsoInA(a);
        Session inBare(bare);

        QCOMPARE(first.toasts, QStringList{QStringLiteral("to a")});
        QVERIFY(second.toasts.isEmpty());
        QCOMPARE(second.retranslated, QStringList{QStringLiteral("b")});
        QVERIFY(first.retranslated.isEmpty());
        QCOMPARE(first.looks, 1);
        QCOMPARE(second.looks, 0);
        // One presenter per session, of the session's own window.
        QCOMPARE(first.sessionDialogs, 2);
        QCOMPARE(second.sessionDialogs, 0);
        QVERIFY(inA.dialogs() && alsoInA.dialogs() && inA.dialogs() != alsoInA.dialogs());
        QVERIFY(!inBare.dialogs());
    }

    // A session's dialog request reaches its presenter as one typed call, with its values.
    void aSessionsDialogsArriveTypedAtItsPresenter()
    {
        Recorder recorder;
        WindowContext window(recordingServices(&recorder), DesktopType::remote, 1);
        awaitTask(window.coreBridge().init(QStringLiteral("remote")));
        Session session(window);
        session.sessionState()->handleMsgBox(QJsonObject{{"type", "error"},
                                                         {"title", "Connection Error"},
                                                         {"text", "Connection reset by peer"},
                                                         {"link", "https://example.com/help"},
                                                         {"hasRetry", "true"}},
                                             session.sessionId);
        session.sessionState()->handleMsgBox(QJsonObject{{"type", "relay-hint"}, {"title", "t"}, {"text", "timed out"}}, session.sessionId);
        const RecordedDialogs &shown = recordedDialogs(session);
        QCOMPARE(shown.kinds(), (QStringList{QStringLiteral("msgbox"), QStringLiteral("relay-hint")}));
        const SessionMessageBox box = shown.all().at(0).box;
        QCOMPARE(box.message.type, QStringLiteral("error"));
        QCOMPARE(box.message.title, QStringLiteral("Connection Error"));
        QCOMPARE(box.message.text, QStringLiteral("Connection reset by peer"));
        QCOMPARE(box.link, QStringLiteral("https://example.com/help"));
        QVERIFY(box.hasRetry);
        QCOMPARE(box.reconnectTimeout, 1);
        QVERIFY(!box.hasCancel.has_value());
        QVERIFY(!box.keepSession);
        QVERIFY(shown.all().at(1).showHint);
        QCOMPARE(shown.all().at(1).message.type, QStringLiteral("relay-hint"));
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
