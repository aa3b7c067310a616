#include "support/test_support.h"

#include "foundation/shared_state.h"

#include <QApplication>

// Per-session states of a remote-desktop window, registered under a prefix and the peer id.
class SharedStateTest : public QObject {
    Q_OBJECT
private slots:
    void peersHaveSeparateStates()
    {
        ObjectRegistry registry;
        initSharedStates(registry, QStringLiteral("A"));
        initSharedStates(registry, QStringLiteral("B"));
        CurrentDisplayState.find(registry, QStringLiteral("A"))->setValue(2);
        QCOMPARE(CurrentDisplayState.find(registry, QStringLiteral("B"))->value(), 0);
        removeSharedStates(registry, QStringLiteral("A"));
        QVERIFY(!registry.isRegistered<ObservableInt>(CurrentDisplayState.tag(QStringLiteral("A"))));
        QVERIFY(KeyboardEnabledState.find(registry, QStringLiteral("B"))->value());
        // Removing twice does nothing.
        removeSharedStates(registry, QStringLiteral("A"));
        QVERIFY(registry.isRegistered<ObservableBool>(BlockInputState.tag(QStringLiteral("B"))));
    }

    void initAgainKeepsTheObjectAndResetsButPrivacyMode()
    {
        ObjectRegistry registry;
        const QString a = QStringLiteral("A");
        initSharedStates(registry, a);
        const auto display = CurrentDisplayState.find(registry, a);
        display->setValue(3);
        KeyboardEnabledState.find(registry, a)->setValue(false);
        PrivacyModeState.find(registry, a)->setValue(QStringLiteral("impl"));
        initSharedStates(registry, a);
        QCOMPARE(CurrentDisplayState.find(registry, a).get(), display.get());
        QCOMPARE(display->value(), 0);
        QVERIFY(KeyboardEnabledState.find(registry, a)->value());
        QCOMPARE(PrivacyModeState.find(registry, a)->value(), QStringLiteral("impl"));
    }

    void zoomCursorTagKeepsItsBraces()
    {
        ObjectRegistry registry;
        initSharedStates(registry, QStringLiteral("A"));
        QVERIFY(registry.isRegistered<ObservableBool>(QStringLiteral("peer_{zoom-cursor}_A")));
        QCOMPARE(UnreadChatCountState.tag(QStringLiteral("A")), QStringLiteral("unread_chat_count_A"));
    }

    void findOfUnregisteredStateFails()
    {
        ObjectRegistry registry;
        QVERIFY_THROWS_EXCEPTION(ObjectRegistry::NotFound, FingerprintState.find(registry, QStringLiteral("X")));
    }

    void connectionTypeIsValidOnceBothAreReported()
    {
        ObjectRegistry registry;
        ConnectionTypeState::init(registry, QStringLiteral("A"));
        const auto type = ConnectionTypeState::find(registry, QStringLiteral("A"));
        QVERIFY(!type->isValid());
        type->setSecure(false);
        QVERIFY(!type->isValid());
        type->setDirect(false);
        QVERIFY(type->isValid());
        QCOMPARE(type->secure.value() + type->direct.value(), QStringLiteral("insecure_relay"));
        ConnectionTypeState::init(registry, QStringLiteral("A"));
        QVERIFY(ConnectionTypeState::find(registry, QStringLiteral("A"))->isValid());
        // The session-page groups leave it alone.
        removeSharedStates(registry, QStringLiteral("A"));
        QVERIFY(registry.isRegistered<ConnectionType>(ConnectionTypeState::tag(QStringLiteral("A"))));
    }

    void remoteCountStartsAtOne()
    {
        ObjectRegistry registry;
        RemoteCountState::init(registry);
        RemoteCountState::find(registry)->setValue(3);
        RemoteCountState::init(registry);
        QCOMPARE(RemoteCountState::find(registry)->value(), 1);
    }
};

TESSAVON_TEST_MAIN(SharedStateTest)
#include "shared_state_test.moc"
