/*
 * Follows a link or an argument list through three entrances: parseLink() with urlLinkToCmdArgs()
 * for the conversion, handleUriLink() for opening a session, and DeepLinkSource with
 * initDeepLinks() or listenDeepLinks() for links that come from outside. Results are read from the
 * fixture's recorded launches, the log, labels on an overlay and the calls sent to the core.
 * Sessions open on a later turn of the event loop, so tests that expect one poll for it, and tests
 * that expect none call settle() before looking. DeepLinkSource is a shared instance, so a test
 * has to disconnect its listener and take back an initial link it has set.
 */
#include "support/test_support.h"

#include "support/windows_fixture.h"
#include "foundation/deep_links.h"
#include "foundation/root_overlay.h"
#include "foundation/window_context.h"

#include <QApplication>
#include <QLabel>

#include <algorithm>

// Links and command-line connection arguments, each to the session it opens (or none).
class DeepLinksTest : public QObject {
    Q_OBJECT
private slots:
    // Forgets the core calls of earlier tests, so the count of send_url_scheme further down covers
    // one test.
    void init() { CoreTestApi::instance().reset(); }

    // The opens column tells a refused link, which gives no list at all, from an accepted one
    // whose list may be empty.
    void linkToArguments_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QStringList>("args");
        const auto none = QStringList{};
        QTest::newRow("connect with password") << "tessavon://connect/123456789?password=pw" << true
                                               << QStringList{"--connect", "123456789", "--password", "pw"};
        QTest::newRow("bare id, empty path") << "tessavon://123456789" << true << QStringList{"--connect", "123456789"};
        QTest::newRow("bare id, slash") << "tessavon://123456789/" << true << QStringList{"--connect", "123456789"};
        // The relay mark stays part of the id, with or without a server, and does not turn into
        // --relay. Another path after a bare id, such as "/x", refuses the link.
        QTest::newRow("bare id, relay mark") << "tessavon://123456789/r" << true << QStringList{"--connect", "123456789/r"};
        QTest::newRow("bare id, relay at server") << "tessavon://123456789/r@srv.example" << true
                                                  << QStringList{"--connect", "123456789/r@srv.example"};
        QTest::newRow("bare id, other path") << "tessavon://123456789/x" << false << none;
        QTest::newRow("two-character authority") << "tessavon://ab" << false << none;
        // Here the id is taken from behind "new", and a query key without a value is enough to
        // switch the relay on.
        QTest::newRow("connection/new") << "tessavon://connection/new/987?relay" << true << QStringList{"--connect", "987", "--relay"};
        QTest::newRow("connection without new") << "tessavon://connection/987" << false << none;
        QTest::newRow("config") << "tessavon://config/abc" << false << none;
        QTest::newRow("password") << "tessavon://password/abc" << false << none;
        QTest::newRow("play") << "tessavon://play/5" << true << QStringList{"--play", "5"};
        QTest::newRow("file-transfer") << "tessavon://file-transfer/5" << true << QStringList{"--file-transfer", "5"};
        QTest::newRow("port-forward") << "tessavon://port-forward/5" << true << QStringList{"--port-forward", "5"};
        QTest::newRow("rdp") << "tessavon://rdp/5" << true << QStringList{"--rdp", "5"};
        QTest::newRow("command without id") << "tessavon://connect/" << false << none;
        QTest::newRow("command without path") << "tessavon://connect" << false << none;
        QTest::newRow("Relay in any case, no value") << "tessavon://connect/1?Relay" << true << QStringList{"--connect", "1", "--relay"};
        // The key is kept inside the id argument, unlike the password, which becomes an option
        // with its own value.
        QTest::newRow("key joins the id") << "tessavon://123456789?key=k" << true << QStringList{"--connect", "123456789?key=k"};
        // Values are percent-decoded, so "a%20b" becomes "a b". The order of the result is fixed:
        // the password comes before the switch id although the link names them the other way
        // round.
        QTest::newRow("switch uuid") << "tessavon://connect/1?switch_uuid=u-1&password=a%20b" << true
                                     << QStringList{"--connect", "1", "--password", "a b", "--switch_uuid", "u-1"};
        // Accepted with an empty list: there is nothing to connect to, yet the link is not
        // refused.
        QTest::newRow("prefix only brings to front") << "tessavon://" << true << QStringList{};
    }
    void linkToArguments()
    {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        QFETCH(QStringList, args);
        const std::optional<ParsedLink> parsed = parseLink(link);
        // Parsing succeeds for each row, the refused ones too, so the refusal is the work of
        // urlLinkToCmdArgs(). The check also guards the dereference that follows.
        QVERIFY(parsed);
        const std::optional<QStringList> result = urlLinkToCmdArgs(*parsed);
        QCOMPARE(result.has_value(), opens);
        if (opens)
            QCOMPARE(*result, args);
    }

    // In these rows type 1 goes with --connect and --play, 2 with --file-transfer, and 3 with both
    // --port-forward and --rdp, which isRDP tells apart. A default QJsonValue is null and means
    // that the key is present without a value, while Undefined means that the key is absent.
    void commandLineOpensTheRightKind_data()
    {
        QTest::addColumn<QStringList>("cmdArgs");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QJsonValue>("forceRelay");
        QTest::addColumn<QJsonValue>("isRDP");
        QTest::newRow("port forward through relay")
            << QStringList{"--port-forward", "42", "--relay"} << 3 << "42" << QJsonValue(true) << QJsonValue(false);
        QTest::newRow("rdp") << QStringList{"--rdp", "42"} << 3 << "42" << QJsonValue() << QJsonValue(true);
        QTest::newRow("play") << QStringList{"--play", "7", "--password", "pw"} << 1 << "7" << QJsonValue() << QJsonValue(QJsonValue::Undefined);
        // With two kinds given, the last one decides both the type and the id: "--connect 1
        // --file-transfer 2" opens a file transfer to "2".
        QTest::newRow("later kind wins") << QStringList{"--connect", "1", "--file-transfer", "2"} << 2 << "2" << QJsonValue()
                                         << QJsonValue(QJsonValue::Undefined);
        // An option that lacks its value is skipped and does not spoil the rest. A kind that lacks
        // its id opens nothing, as the "kind without id" row further down shows.
        QTest::newRow("value option standing last is ignored")
            << QStringList{"--rdp", "1", "--password"} << 3 << "1" << QJsonValue() << QJsonValue(true);
        // When the first argument is a link, it alone is used and the arguments behind it are not
        // read.
        QTest::newRow("link as first argument") << QStringList{"tessavon://file-transfer/9", "ignored"} << 2 << "9" << QJsonValue()
                                                << QJsonValue(QJsonValue::Undefined);
        // Every form an ID takes: whether the peer exists is the network's answer, not the link's.
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("an ID the user chose, as a bare link") << QStringList{"tessavon://nothing-here"} << 1 << "nothing-here" << QJsonValue() << none;
        QTest::newRow("an ID the user chose") << QStringList{"--connect", "my_host-42"} << 1 << "my_host-42" << QJsonValue() << none;
        QTest::newRow("relay mark at a server") << QStringList{"tessavon://123456789/r@srv.example:21116"} << 1 << "123456789/r@srv.example:21116"
                                                << QJsonValue() << none;
        // The key is decoded before it joins the id: "a%2Fb%3D%25" becomes "a/b=%". Characters
        // refused in a plain id, such as "/" and "%", are therefore allowed behind "?key=".
        QTest::newRow("a key with any value") << QStringList{"tessavon://123456789?key=a%2Fb%3D%25"} << 1 << "123456789?key=a/b=%" << QJsonValue()
                                              << none;
        QTest::newRow("an address with a port") << QStringList{"--connect", "192.168.1.5:21118"} << 1 << "192.168.1.5:21118" << QJsonValue() << none;
        QTest::newRow("an IPv6 address") << QStringList{"--file-transfer", "[fe80::1]:21118"} << 2 << "[fe80::1]:21118" << QJsonValue() << none;
        QTest::newRow("an ID as the window shows it") << QStringList{"--connect", "123 456 789"} << 1 << "123 456 789" << QJsonValue() << none;
    }
    void commandLineOpensTheRightKind()
    {
        QFETCH(QStringList, cmdArgs);
        QFETCH(int, type);
        QFETCH(QString, id);
        QFETCH(QJsonValue, forceRelay);
        QFETCH(QJsonValue, isRDP);
        WindowsFixture f;
        // True means that the arguments were accepted, not that a window exists yet.
        QVERIFY(handleUriLink(f.main, cmdArgs));
        // Opened on a later turn, not at once.
        QVERIFY(f.launches.isEmpty());
        QTRY_COMPARE(f.launches.size(), 1);
        // The session's parameters are JSON in the third entry of the launch; value(2) gives a
        // default value if that entry is absent.
        const QJsonObject launch = jsonObject(f.launches[0].value(2));
        QCOMPARE(launch.value(QStringLiteral("type")).toInt(), type);
        QCOMPARE(launch.value(QStringLiteral("id")).toString(), id);
        // QJsonObject::value() returns Undefined for an absent key, which is not equal to null, so
        // this comparison and the next also check whether the key was written.
        QCOMPARE(launch.value(QStringLiteral("forceRelay")), forceRelay);
        QCOMPARE(launch.value(QStringLiteral("isRDP")), isRDP);
    }

    void argumentsThatOpenNothing_data()
    {
        QTest::addColumn<QStringList>("cmdArgs");
        QTest::newRow("no kind") << QStringList{"--password", "pw", "--relay"};
        QTest::newRow("kind without id") << QStringList{"--connect"};
        QTest::newRow("config link") << QStringList{"tessavon://config/x"};
        QTest::newRow("nothing") << QStringList{};
        // Fault: control characters and line breaks of a link reached the peer id, its tab,
        // the window title and the log.
        QTest::newRow("line break in a link's id") << QStringList{"tessavon://connect/123\n[forged] line"};
        // The line break is percent-encoded here, so the id has to be checked after decoding; the
        // raw text of the link holds no control character.
        QTest::newRow("line break in a link's key") << QStringList{"tessavon://123456789?key=a%0A[forged]"};
        // The hex escape ends at "[", which is no hex digit, so the id holds a single escape
        // character followed by ordinary text.
        QTest::newRow("escape in an id") << QStringList{"--connect", QStringLiteral("123\x1b[2J")};
        // U+2028 breaks lines but is not in the control category, so a test for control characters
        // alone would let it through.
        QTest::newRow("line separator in an id") << QStringList{"--file-transfer", QStringLiteral("12") + QChar(0x2028) + QStringLiteral("3")};
        // The id itself is acceptable. A bad switch id refuses the whole request and is not just
        // left out.
        QTest::newRow("control in the switch id") << QStringList{"--connect", "123", "--switch_uuid", QStringLiteral("u\r1")};
        // Fault: an ID that no peer can have opened a session window for it.
        QTest::newRow("a percent sign") << QStringList{"tessavon://connect/12%2034"};
        QTest::newRow("markup") << QStringList{"--connect", "<b>x</b>"};
        QTest::newRow("a path") << QStringList{"tessavon://connect/a/b/c"};
        QTest::newRow("a quote") << QStringList{"tessavon://port-forward/x\"y"};
        QTest::newRow("a server that is no host") << QStringList{"tessavon://123456789/r@srv/x"};
        // A question mark is accepted in an id as the start of "?key=", and not with another name.
        QTest::newRow("a query that is no key") << QStringList{"--connect", "123?x=1"};
        QTest::newRow("letters outside ASCII") << QStringList{"--rdp", QStringLiteral("caf\u00e9-host")};
    }
    void argumentsThatOpenNothing()
    {
        QFETCH(QStringList, cmdArgs);
        WindowsFixture f;
        QVERIFY(!handleUriLink(f.main, cmdArgs));
        // Opening happens on a later turn, so an empty list right after the call would prove
        // nothing; pending work has to run first.
        WindowsFixture::settle();
        QVERIFY(f.launches.isEmpty());
    }

    // A link that names no possible ID tells the user (who asked for something) in the main
    // window, which comes forward; the ID itself is not shown.
    void aRefusedIdIsTold()
    {
        WindowsFixture f;
        QWidget overlay;
        overlay.resize(400, 300);
        f.main->rootOverlay().setOverlay(&overlay);
        // The connection is cut directly after deliver(), which works because the listener has
        // taken the link by then and what remains is follow-up work. It also leaves no listener on
        // the shared source for the next test.
        const QMetaObject::Connection listening = listenDeepLinks(f.main);
        DeepLinkSource::instance().deliver(QStringLiteral("tessavon://connect/<script>"));
        QObject::disconnect(listening);
        // Searches the overlay anew on each call, since the label is created some time after the
        // link was delivered.
        const auto told = [&overlay] {
            const auto labels = overlay.findChildren<QLabel *>();
            return std::any_of(labels.begin(), labels.end(),
                               [](const QLabel *l) { return l->text() == QStringLiteral("The given ID is not valid. Nothing was opened."); });
        };
        QTRY_VERIFY(told());
        QVERIFY(f.manager().activeWindowIds().contains(0));
        WindowsFixture::settle();
        QVERIFY(f.launches.isEmpty());
        // The overlay is declared after the fixture and is destroyed before it, so the window must
        // let go of the pointer while the widget still exists.
        f.main->rootOverlay().setOverlay(nullptr);
    }

    // Covers both ways in, the initial link and a delivered one. The log keeps the link with its
    // password shown as "***".
    void passwordOfALinkNeverReachesTheLog()
    {
        WindowsFixture f;
        LogCapture log;
        DeepLinkSource::instance().setInitialLink(QStringLiteral("tessavon://connect/1?password=topsecret"));
        QVERIFY(QCoro::waitFor(initDeepLinks(f.main)));
        // Taken back because the source outlives the test: noInitialLinkIsNotHandled() expects to
        // find none.
        DeepLinkSource::instance().setInitialLink(std::nullopt);
        const QMetaObject::Connection listening = listenDeepLinks(f.main);
        // The mixed case is deliberate: the masking must recognize the name of the option whatever
        // its case.
        DeepLinkSource::instance().deliver(QStringLiteral("tessavon://connect/2?PassWord=alsosecret"));
        QObject::disconnect(listening);
        // Waiting for both sessions shows that the masked links still open, and it brings the
        // lines logged during opening into the checks below.
        QTRY_COMPARE(f.launches.size(), 2);
        QVERIFY(log.contains(QStringLiteral("initialLink: tessavon://connect/1?password=***")));
        QVERIFY(!log.contains(QStringLiteral("topsecret")));
        QVERIFY(!log.contains(QStringLiteral("alsosecret")));
    }

    // One row for each kind of session, so that a failure to open is reported whichever kind was
    // asked for.
    void aLinkWhoseWindowCannotBeMadeIsToldAndLogged_data()
    {
        QTest::addColumn<QStringList>("cmdArgs");
        QTest::newRow("remote desktop") << QStringList{"--connect", "5"};
        QTest::newRow("file transfer") << QStringList{"--file-transfer", "5"};
        QTest::newRow("port forward") << QStringList{"--port-forward", "5"};
        QTest::newRow("rdp") << QStringList{"--rdp", "5"};
    }
    // Fault: the window's failure (no window system, a window that does not answer) vanished
    // with the dropped task: nothing opened and nobody was told.
    void aLinkWhoseWindowCannotBeMadeIsToldAndLogged()
    {
        QFETCH(QStringList, cmdArgs);
        WindowsFixture f;
        QWidget overlay;
        overlay.resize(400, 300);
        f.main->rootOverlay().setOverlay(&overlay);
        // Without a facility no session window can be made, which gives each row the same failure
        // text.
        f.main->setFacility(nullptr);
        LogCapture log;
        // Still true: the arguments are valid, and the failure comes up later, while the window is
        // being opened.
        QVERIFY(handleUriLink(f.main, cmdArgs));
        QTRY_VERIFY(log.contains(QStringLiteral("failed: this window has no multi-window facility")));
        // Read once without polling, so the notice has to be on the overlay by the time the log
        // line has been seen.
        const auto labels = overlay.findChildren<QLabel *>();
        const bool told = std::any_of(labels.begin(), labels.end(),
                                      [](const QLabel *l) { return l->text() == QStringLiteral("Failed: this window has no multi-window facility"); });
        QVERIFY(told);
        f.main->rootOverlay().setOverlay(nullptr);
    }

    // A later start handed its link over while this program was still starting: the link
    // waits for the main window to listen, then opens its session. Those past the bound are
    // dropped, and said so in the log.
    // Fault: the link was handed on to nobody and lost, while the later start had told its
    // user that the running program took it.
    void aLinkBeforeTheWindowListensWaitsForIt()
    {
        WindowsFixture f;
        LogCapture log;
        // Two links more than may wait, each with its own id from 100 upwards, so exactly two have
        // to be dropped.
        for (qsizetype i = 0; i < DeepLinkSource::kMaxWaiting + 2; ++i)
            DeepLinkSource::instance().deliver(QStringLiteral("tessavon://connect/%1").arg(100 + i));
        WindowsFixture::settle();
        QVERIFY(f.launches.isEmpty());
        QVERIFY(log.contains(QStringLiteral("a link was dropped")));
        // The waiting links are taken over during this call, since the connection is cut on the
        // next line and all kMaxWaiting sessions still open.
        const QMetaObject::Connection listening = listenDeepLinks(f.main);
        QObject::disconnect(listening);
        QTRY_COMPARE(f.launches.size(), int(DeepLinkSource::kMaxWaiting));
        // Nothing waits any more.
        const QMetaObject::Connection again = listenDeepLinks(f.main);
        QObject::disconnect(again);
        WindowsFixture::settle();
        QCOMPARE(f.launches.size(), int(DeepLinkSource::kMaxWaiting));
    }

    void cmWindowHandsLinksToTheCore()
    {
        WindowsFixture f;
        // With false as the second argument the listener opens no session itself and passes the
        // link on, unchanged, as the url of a send_url_scheme call.
        const QMetaObject::Connection listening = listenDeepLinks(f.main, false);
        DeepLinkSource::instance().deliver(QStringLiteral("tessavon://connect/3"));
        QObject::disconnect(listening);
        WindowsFixture::settle();
        QVERIFY(f.launches.isEmpty());
        const auto sent = CoreTestApi::instance().callsOf(QStringLiteral("send_url_scheme"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value(QStringLiteral("args")).toObject().value(QStringLiteral("url")).toString(), QStringLiteral("tessavon://connect/3"));
    }

    // Without an initial link initDeepLinks() answers false, which tells its caller that start-up
    // was not caused by a link.
    void noInitialLinkIsNotHandled()
    {
        WindowsFixture f;
        QVERIFY(!QCoro::waitFor(initDeepLinks(f.main)));
    }
};

TESSAVON_TEST_MAIN(DeepLinksTest)
#include "deep_links_test.moc"
