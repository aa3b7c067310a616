/*
 * Exercises WindowSharedValues as a store keyed by peer: each test builds its own store,
 * initialises a peer, changes values through the pointers it gets back and then looks the peer up
 * again after another init, a reset or a removal. Session states are tied to an owner's address,
 * and a removal counts only when it comes from the latest owner. Connection types have no owner
 * and stay until they are removed by peer. Lookups never create an entry: a peer without one gives
 * null.
 */
#include "support/test_support.h"

#include "foundation/shared_state.h"

#include <QApplication>

// The values the views of one window share: the states of each session by peer, their
// connection types, and the window-wide ones.
class SharedStateTest : public QObject {
    Q_OBJECT
private slots:
    void peersHaveSeparateStates()
    {
        WindowSharedValues shared;
        const int ownerA = 0, ownerB = 0;
        shared.initSessionStates(QStringLiteral("A"), &ownerA)->currentDisplay.setValue(2);
        const auto b = shared.initSessionStates(QStringLiteral("B"), &ownerB);
        QCOMPARE(b->currentDisplay.value(), 0);
        shared.removeSessionStates(QStringLiteral("A"), &ownerA);
        QCOMPARE(shared.sessionStates(QStringLiteral("A")), nullptr);
        QCOMPARE(shared.sessionStates(QStringLiteral("B")), b);
        QVERIFY(b->keyboardEnabled.value());
        // Removing twice does nothing.
        shared.removeSessionStates(QStringLiteral("A"), &ownerA);
        QCOMPARE(shared.sessionStates(QStringLiteral("B")), b);
    }

    void initAgainKeepsTheObjectsAndResetsAllButPrivacyMode()
    {
        WindowSharedValues shared;
        const QString a = QStringLiteral("A");
        const int owner = 0;
        const auto states = shared.initSessionStates(a, &owner);
        const auto display = shared.sessionState(a, &SessionStates::currentDisplay);
        // The pointer to a single value points into the states object itself, so a write through
        // either one is seen through both.
        QCOMPARE(display.get(), &states->currentDisplay);
        display->setValue(3);
        states->keyboardEnabled.setValue(false);
        states->zoomCursor.setValue(true);
        states->unreadChatCount.setValue(4);
        states->fingerprint.setValue(QStringLiteral("fp"));
        states->privacyMode.setValue(QStringLiteral("impl"));
        // The same object has to come back, with its values reset in place: `display` was fetched
        // before this call and must read 0 afterwards without being fetched again.
        QCOMPARE(shared.initSessionStates(a, &owner), states);
        QCOMPARE(display->value(), 0);
        QVERIFY(states->keyboardEnabled.value());
        QVERIFY(!states->zoomCursor.value());
        QCOMPARE(states->unreadChatCount.value(), 0);
        QCOMPARE(states->fingerprint.value(), QString());
        QCOMPARE(states->privacyMode.value(), QStringLiteral("impl"));
    }

    // A page of the peer made later takes the states over; the earlier one's disposal, which
    // comes after, leaves them.
    void onlyTheLastOwnerRemovesTheStates()
    {
        WindowSharedValues shared;
        const QString a = QStringLiteral("A");
        // Both ints hold 0, so only their addresses can tell the two owners apart.
        const int first = 0, second = 0;
        const auto states = shared.initSessionStates(a, &first);
        QCOMPARE(shared.initSessionStates(a, &second), states);
        shared.removeSessionStates(a, &first);
        QCOMPARE(shared.sessionStates(a), states);
        // A reset names no owner and keeps the entry, so it leaves the second owner's right to
        // remove the states untouched.
        shared.resetSessionStates(a);
        QCOMPARE(shared.sessionStates(a), states);
        shared.removeSessionStates(a, &second);
        QCOMPARE(shared.sessionStates(a), nullptr);
    }

    // A value held by a view keeps the states it belongs to alive after they were removed.
    void aHeldValueOutlivesTheRemoval()
    {
        WindowSharedValues shared;
        const int owner = 0;
        shared.initSessionStates(QStringLiteral("A"), &owner);
        const auto unread = shared.sessionState(QStringLiteral("A"), &SessionStates::unreadChatCount);
        shared.removeSessionStates(QStringLiteral("A"), &owner);
        unread->setValue(2);
        QCOMPARE(unread->value(), 2);
        // The store has dropped its entry although the object still lives, so a new lookup gives
        // null rather than the held value.
        QCOMPARE(shared.sessionState(QStringLiteral("A"), &SessionStates::unreadChatCount), nullptr);
    }

    void connectionTypeIsValidOnceBothAreReported()
    {
        WindowSharedValues shared;
        const QString a = QStringLiteral("A");
        QCOMPARE(shared.connectionType(a), nullptr);
        const auto type = shared.initConnectionType(a);
        QVERIFY(!type->isValid());
        // False is a report like any other: what makes the type valid is that both parts were set,
        // not what they were set to.
        type->setSecure(false);
        QVERIFY(!type->isValid());
        type->setDirect(false);
        QVERIFY(type->isValid());
        QCOMPARE(type->secure.value() + type->direct.value(), QStringLiteral("insecure_relay"));
        // Unlike the session states, an existing connection type is not reset by another init: it
        // stays valid with the values reported before.
        QCOMPARE(shared.initConnectionType(a), type);
        QVERIFY(type->isValid());
        // The session states come and go without it.
        const int owner = 0;
        shared.initSessionStates(a, &owner);
        shared.removeSessionStates(a, &owner);
        QCOMPARE(shared.connectionType(a), type);
        shared.removeConnectionType(a);
        QCOMPARE(shared.connectionType(a), nullptr);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so moc's output has to be included here,
// after the class.
TESSAVON_TEST_MAIN(SharedStateTest)
#include "shared_state_test.moc"
