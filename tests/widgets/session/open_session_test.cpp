/*
 * Follows a typed peer ID through openSession() to the launch of a session window, from the main
 * window and from others. The core double supplies the ID to use, the windows fixture records each
 * launch, and the tests read the request back from the JSON in the launch's arguments. Further
 * tests check the request text and the peer search rule without opening a window. Launches are
 * polled for after openSession() has finished, and tests that expect none let the windows settle
 * before looking.
 */
#include "support/test_support.h"

#include "app/main_window_calls.h"
#include "support/windows_fixture.h"
#include "widgets/session/open_session.h"
#include "foundation/id_text_editing_controller.h"

#include <QApplication>

// The main window's view of the ID being connected to, as the connection page is one.
struct ShownConnectingIds : ConnectingIdView {
    // Keeps every reported ID in order, so comparing the whole list also catches a repeated
    // report.
    void showConnectingId(const QString &id) override { ids << id; }
    QStringList ids;
};

// Opening a session by peer ID, from the main window and from another window.
class OpenSessionTest : public QObject {
    Q_OBJECT

    // The core keeps an ID that needs no rewriting.
    static void relayIdIs(const QString &id)
    {
        // The ID is pasted into JSON text without escaping, so it must not contain quotes or
        // backslashes. An empty ID gives `[0, ""]`, the case of a core that has none to offer.
        CoreTestApi::instance().override(QStringLiteral("main_handle_relay_id"), QStringLiteral("[0, \"%1\"]").arg(id), 1);
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }

    void idTypedWithSpacesConnectsWithout()
    {
        WindowsFixture f;
        ShownConnectingIds shown;
        // The registry gets a plain pointer to a local object. It is removed at the end of the
        // test because `shown` is destroyed before the fixture, which would otherwise be left with
        // a dangling pointer.
        f.main->registry().putUnowned<ConnectingIdView>(&shown);
        relayIdIs(QStringLiteral("123456789"));
        QCoro::waitFor(openSession(f.main, nullptr, QStringLiteral("123 456789")));
        QTRY_COMPARE(f.launches.size(), 1);
        // The launch argument at index 2 holds the session request as JSON text; the other tests
        // read it from the same place.
        const QJsonObject launch = jsonObject(f.launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("id")).toString(), QStringLiteral("123456789"));
        QCOMPARE(launch.value(QStringLiteral("forceRelay")).toBool(), false);
        // The view gets the ID grouped in threes, while the request above carries it without
        // spaces.
        QCOMPARE(shown.ids, QStringList{QStringLiteral("123 456 789")});
        f.main->registry().remove<ConnectingIdView>();
    }

    void emptyIdOpensNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        // An ID of spaces used to open a session with an empty peer.
        QTest::newRow("only spaces") << "   ";
    }
    void emptyIdOpensNothing()
    {
        QFETCH(QString, id);
        WindowsFixture f;
        // Drops the calls recorded while the fixture was set up, so the check below sees only
        // those made by openSession().
        CoreTestApi::instance().clearCalls();
        QCoro::waitFor(openSession(f.main, nullptr, id));
        // There is no event to wait for when nothing should open, so a late launch gets its chance
        // to appear before the list is checked.
        WindowsFixture::settle();
        QVERIFY(f.launches.isEmpty());
        // A blank ID is turned away before the core is asked about it.
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("main_handle_relay_id")).isEmpty());
    }

    void noIdFromTheCoreOpensNothing()
    {
        WindowsFixture f;
        relayIdIs(QString());
        // "12" is not blank, so it gets as far as the core; it is the empty answer that stops the
        // launch.
        QCoro::waitFor(openSession(f.main, nullptr, QStringLiteral("12")));
        WindowsFixture::settle();
        QVERIFY(f.launches.isEmpty());
    }

    void rewrittenIdIsForcedThroughTheRelay()
    {
        WindowsFixture f;
        // The answer differs from the typed "987654321/r", and forceRelay comes out true. In
        // idTypedWithSpacesConnectsWithout() the answer equals the typed ID once its spaces are
        // gone, and the flag stays false.
        relayIdIs(QStringLiteral("987654321"));
        QCoro::waitFor(openSession(f.main, nullptr, QStringLiteral("987654321/r")));
        QTRY_COMPARE(f.launches.size(), 1);
        const QJsonObject launch = jsonObject(f.launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("id")).toString(), QStringLiteral("987654321"));
        QCOMPARE(launch.value(QStringLiteral("forceRelay")).toBool(), true);
    }

    void kindPrecedence_data()
    {
        QTest::addColumn<bool>("fileTransfer");
        QTest::addColumn<bool>("tunnel");
        QTest::addColumn<bool>("rdp");
        QTest::addColumn<int>("type");
        // The one row with two flags set: file transfer gives type 2 where rdp alone would give 3.
        QTest::newRow("file transfer wins over rdp") << true << false << true << 2;
        QTest::newRow("tunnel") << false << true << false << 3;
        QTest::newRow("rdp is a port forward") << false << false << true << 3;
        QTest::newRow("remote desktop") << false << false << false << 1;
    }
    void kindPrecedence()
    {
        QFETCH(bool, fileTransfer);
        QFETCH(bool, tunnel);
        QFETCH(bool, rdp);
        QFETCH(int, type);
        WindowsFixture f;
        ConnectOptions options;
        options.isFileTransfer = fileTransfer;
        options.isTcpTunneling = tunnel;
        options.isRDP = rdp;
        relayIdIs(QStringLiteral("5"));
        QCoro::waitFor(openSession(f.main, nullptr, QStringLiteral("5"), options));
        QTRY_COMPARE(f.launches.size(), 1);
        QCOMPARE(jsonObject(f.launches[0].value(2)).value(QStringLiteral("type")).toInt(), type);
    }

    // The texts the windows receive are those the manager sent for each kind before.
    void requestTextPerKind_data()
    {
        QTest::addColumn<bool>("fileTransfer");
        QTest::addColumn<bool>("tunnel");
        QTest::addColumn<bool>("rdp");
        QTest::addColumn<QString>("text");
        // The token is set for every row but is written only for the other kinds. `isRDP` likewise
        // appears only in the two port-forward texts, where it tells a tunnel from rdp, as both
        // have type 3.
        QTest::newRow("remote desktop, no token") << false << false << false
                                                  << R"({"type":1,"id":"5","password":"pw","forceRelay":true,"isSharedPassword":false})";
        QTest::newRow("file transfer") << true << false << false
                                       << R"({"type":2,"id":"5","password":"pw","forceRelay":true,"isSharedPassword":false,"connToken":"t"})";
        QTest::newRow("tunnel") << false << true << false
                                << R"({"type":3,"id":"5","password":"pw","forceRelay":true,"isRDP":false,"isSharedPassword":false,"connToken":"t"})";
        QTest::newRow("rdp") << false << false << true
                             << R"({"type":3,"id":"5","password":"pw","forceRelay":true,"isRDP":true,"isSharedPassword":false,"connToken":"t"})";
    }
    void requestTextPerKind()
    {
        QFETCH(bool, fileTransfer);
        QFETCH(bool, tunnel);
        QFETCH(bool, rdp);
        QFETCH(QString, text);
        ConnectOptions options;
        options.isFileTransfer = fileTransfer;
        options.isTcpTunneling = tunnel;
        options.isRDP = rdp;
        options.password = QStringLiteral("pw");
        options.isSharedPassword = false;
        options.connToken = QStringLiteral("t");
        // Whole strings are compared, so the order of the keys and the absence of a key matter as
        // much as the values.
        QCOMPARE(sessionRequestText(sessionRequestFor(QStringLiteral("5"), true, options)), text);
    }

    void otherWindowAsksTheMainWindow()
    {
        WindowsFixture f;
        // Sets up the main window's side of the calls before the second window exists, since that
        // window's request has to be answered there.
        installMainWindowCalls(*f.main);
        QCoro::waitFor(f.manager().registerActiveWindow(0));
        HostWindow::of(f.facility->adoptWindow(9));
        // Uses the ID 9 adopted just above, so the context and the adopted window are the same one
        // to the facility. It is declared after the fixture and so destroyed first, while the
        // facility it points to still exists.
        WindowContext sub(testServices(), DesktopType::remote, 9);
        sub.setFacility(f.facility.get());
        QCoro::waitFor(sub.coreBridge().init(QStringLiteral("remote")));
        relayIdIs(QStringLiteral("77"));
        ConnectOptions options;
        options.isFileTransfer = true;
        options.connToken = QStringLiteral("token-1");
        options.password = QStringLiteral("pw");
        // The space is dropped and the core's "77" replaces the "/r" form, hence forceRelay is
        // true below.
        QCoro::waitFor(openSession(&sub, nullptr, QStringLiteral("7 7/r"), options));
        QTRY_COMPARE(f.launches.size(), 1);
        const QJsonObject launch = jsonObject(f.launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("type")).toInt(), 2);
        QCOMPARE(launch.value(QStringLiteral("id")).toString(), QStringLiteral("77"));
        QCOMPARE(launch.value(QStringLiteral("forceRelay")).toBool(), true);
        QCOMPARE(launch.value(QStringLiteral("connToken")).toString(), QStringLiteral("token-1"));
        QCOMPARE(launch.value(QStringLiteral("password")).toString(), QStringLiteral("pw"));
        // The sub-window has no sessions of its own.
        QVERIFY(sub.multiWindowManager().fileTransferWindowIds().isEmpty());
    }

    // From every kind of window, every kind of session: the request the main window's manager
    // opens is the one asked for, credentials and flags included (a sub-window's used to be
    // written out by hand and read back beside the request's one form).
    void theOptionsArriveWholeFromEveryWindow_data()
    {
        QTest::addColumn<int>("windowKind");
        QTest::addColumn<bool>("fileTransfer");
        QTest::addColumn<bool>("tunnel");
        QTest::addColumn<bool>("rdp");
        const QList<QPair<const char *, DesktopType>> windows{{"main window", DesktopType::main},
                                                              {"remote-desktop window", DesktopType::remote},
                                                              {"file-transfer window", DesktopType::fileTransfer},
                                                              {"port-forward window", DesktopType::portForward}};
        // Four windows times four kinds of session make 16 rows. The window kind travels as an int
        // and is cast back in the test.
        for (const auto &[name, type] : windows) {
            QTest::addRow("%s: remote desktop", name) << int(type) << false << false << false;
            QTest::addRow("%s: file transfer", name) << int(type) << true << false << false;
            QTest::addRow("%s: tunnel", name) << int(type) << false << true << false;
            QTest::addRow("%s: rdp", name) << int(type) << false << false << true;
        }
    }
    void theOptionsArriveWholeFromEveryWindow()
    {
        QFETCH(int, windowKind);
        const auto window = DesktopType(windowKind);
        QFETCH(bool, fileTransfer);
        QFETCH(bool, tunnel);
        QFETCH(bool, rdp);
        WindowsFixture f;
        installMainWindowCalls(*f.main);
        QCoro::waitFor(f.manager().registerActiveWindow(0));
        std::unique_ptr<WindowContext> sub;
        // Stays the main window for its own rows; the others replace it with a second window's
        // context.
        WindowContext *from = f.main;
        if (window != DesktopType::main) {
            f.facility->adoptWindow(9);
            sub = std::make_unique<WindowContext>(testServices(), window, 9);
            sub->setFacility(f.facility.get());
            QCoro::waitFor(sub->coreBridge().init(QStringLiteral("remote")));
            from = sub.get();
        }
        relayIdIs(QStringLiteral("77"));
        ConnectOptions options;
        options.isFileTransfer = fileTransfer;
        options.isTcpTunneling = tunnel;
        options.isRDP = rdp;
        // The comma and quotes would come out changed if a step on the way failed to escape them.
        options.password = QStringLiteral("pw, \"quoted\"");
        options.isSharedPassword = true;
        options.connToken = QStringLiteral("token-1");
        QCoro::waitFor(openSession(from, nullptr, QStringLiteral("7 7/r"), options));
        QTRY_COMPARE(f.launches.size(), 1);
        const std::optional<SessionRequest> launched = sessionRequestFromJson(jsonObject(f.launches[0].value(2)));
        QVERIFY(launched);
        // Both sides go through the same text form, so every field that form writes for the kind
        // is compared at once. The expected request is built from "77" and a forced relay, which
        // is what "7 7/r" turns into.
        QCOMPARE(sessionRequestText(*launched), sessionRequestText(sessionRequestFor(QStringLiteral("77"), true, options)));
    }

    void matchPeerRule()
    {
        // "abc" is found in "My ABC box" whatever the case, "ser" inside "user", and an empty
        // search matches.
        const PeerMatchFields box{QStringLiteral("123"), QStringLiteral("host"), QStringLiteral("user"), QStringLiteral("My ABC box")};
        QVERIFY(matchPeer(QStringLiteral("abc"), box));
        QVERIFY(matchPeer(QString(), box));
        QVERIFY(matchPeer(QStringLiteral("ser"), box));
        // Differs from `box` only in the empty last field, which shows that "abc" matched through
        // that field alone.
        const PeerMatchFields plain{QStringLiteral("123"), QStringLiteral("host"), QStringLiteral("user"), QString()};
        QVERIFY(!matchPeer(QStringLiteral("abc"), plain));
    }
};

TESSAVON_TEST_MAIN(OpenSessionTest)
#include "open_session_test.moc"
