/*
 * Holds session requests to their JSON text in both directions. The round trip writes a request
 * with sessionRequestText(), parses the text and reads it back with sessionRequestFromJson(); the
 * fixed texts test the writer alone, and the remaining tests give the reader hand-written JSON.
 * These cover members that are absent, null, unknown or of the wrong kind. The tests share no
 * state, so each can be run by itself.
 */
#include "support/printable.h"
#include "support/test_support.h"

#include "foundation/session_request.h"

#include <QJsonDocument>

// Lets QtTest keep a SessionRequest in a data column; it has to stand outside any namespace and
// before the first addColumn() that uses the type.
Q_DECLARE_METATYPE(SessionRequest)

namespace {
// Text that isn't a JSON object gives an empty object, not a failure. A slip in a row's JSON
// therefore looks to the reader like a request without an id.
QJsonObject sessionRequestTestObject(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}
} // namespace

// The one form of a session request between windows: what is written is read back the same,
// the texts the windows send stay as they were, and a bad member is named.
class SessionRequestTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<SessionRequest>("request");
        SessionRequest bare;
        bare.id = QStringLiteral("123456789");
        // Each row changes its own copy of the bare request, so a member set for one row can't
        // leak into the next.
        auto with = [&](auto set) {
            SessionRequest r = bare;
            set(r);
            return r;
        };
        QTest::newRow("peer only") << bare;
        QTest::newRow("file transfer") << with([](SessionRequest &r) { r.type = WindowType::FileTransfer; });
        QTest::newRow("port forward") << with([](SessionRequest &r) { r.type = WindowType::PortForward; });
        QTest::newRow("password") << with([](SessionRequest &r) { r.password = QStringLiteral("pä\"ss"); });
        QTest::newRow("empty password") << with([](SessionRequest &r) { r.password = QString(); });
        QTest::newRow("force relay") << with([](SessionRequest &r) { r.forceRelay = true; });
        // forceRelay has three states: unset, which is written as null, true and false. False must
        // not come back as unset.
        QTest::newRow("no relay") << with([](SessionRequest &r) { r.forceRelay = false; });
        QTest::newRow("switch uuid") << with([](SessionRequest &r) { r.switchUuid = QStringLiteral("a-b"); });
        QTest::newRow("rdp") << with([](SessionRequest &r) { r.isRDP = true; });
        QTest::newRow("shared password") << with([](SessionRequest &r) { r.isSharedPassword = false; });
        QTest::newRow("connection token") << with([](SessionRequest &r) { r.connToken = QStringLiteral("tok"); });
        // The session id has to be a well-formed UUID, since the reader refuses others, as the
        // "session not a uuid" row below shows.
        QTest::newRow("moved tab") << with([](SessionRequest &r) {
            r.tabWindowId = 3;
            r.sessionId = QStringLiteral("5f1c6a52-0e9b-4e0b-9a51-4cf1d2b0c7aa");
        });
        QTest::newRow("display window") << with([](SessionRequest &r) {
            r.display = 1;
            r.displays = QList<int>{1, 2};
        });
        QTest::newRow("no displays") << with([](SessionRequest &r) { r.displays = QList<int>{}; });
        QTest::newRow("display on a screen") << with([](SessionRequest &r) {
            r.display = 0;
            // The arguments are x, y, width and height, but the text holds the four sides. Here
            // left is -1280.5 and right is -1280.5 + 1280.5 = 0, from which the reader must get
            // the same width again.
            r.screenRect = QRectF(-1280.5, 0, 1280.5, 1024);
        });
    }
    void roundTrip()
    {
        QFETCH(SessionRequest, request);
        QString error;
        const auto read = sessionRequestFromJson(sessionRequestTestObject(sessionRequestText(request)), &error);
        // A failure returns here with the reader's message, so the line below can use the value
        // without a further check.
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(*read, request);
    }

    // The texts that second starts, links, moved tabs and display windows produce today.
    void textsAsTheWindowsSendThem_data()
    {
        QTest::addColumn<SessionRequest>("request");
        QTest::addColumn<QString>("text");
        SessionRequest remote;
        remote.id = QStringLiteral("123456789");
        // Password and forceRelay are written as null when unset, while the other optional members
        // are left out. The order matters too, as whole texts are compared: a plain QJsonObject
        // would sort the members by name and put forceRelay first.
        QTest::newRow("remote desktop") << remote << R"({"type":1,"id":"123456789","password":null,"forceRelay":null})";
        SessionRequest file = remote;
        file.type = WindowType::FileTransfer;
        file.password = QStringLiteral("pw");
        file.forceRelay = true;
        file.isSharedPassword = true;
        file.connToken = QStringLiteral("t");
        QTest::newRow("file transfer") << file
                                       << R"({"type":2,"id":"123456789","password":"pw","forceRelay":true,"isSharedPassword":true,"connToken":"t"})";
        SessionRequest forward = remote;
        forward.type = WindowType::PortForward;
        forward.isRDP = true;
        QTest::newRow("rdp") << forward << R"({"type":3,"id":"123456789","password":null,"forceRelay":null,"isRDP":true})";
        SessionRequest monitor = remote;
        monitor.tabWindowId = 2;
        monitor.display = 1;
        monitor.displays = QList<int>{1};
        QTest::newRow("display window") << monitor
                                        << R"({"type":1,"id":"123456789","password":null,"forceRelay":null,"tab_window_id":2,"display":1,"displays":[1]})";
        SessionRequest onScreen = monitor;
        onScreen.display = -1;
        onScreen.displays = QList<int>{0, 1};
        // This constructor takes two corners, top left and bottom right, so the sides are l 1920,
        // t 0, r 3840 and b 1080.5. Inside screen_rect the members are sorted by name.
        onScreen.screenRect = QRectF(QPointF(1920, 0), QPointF(3840, 1080.5));
        QTest::newRow("display window on a screen")
            << onScreen
            << R"({"type":1,"id":"123456789","password":null,"forceRelay":null,"tab_window_id":2,"display":-1,"displays":[0,1],"screen_rect":{"b":1080.5,"l":1920,"r":3840,"t":0}})";
    }
    void textsAsTheWindowsSendThem()
    {
        QFETCH(SessionRequest, request);
        QFETCH(QString, text);
        QCOMPARE(sessionRequestText(request), text);
    }

    void absentAndNullMembersAreUnset()
    {
        // Both texts must equal a request with nothing but its id set, so a missing or null type
        // gives the default, which the "remote desktop" row above writes as 1.
        for (const char *text : {R"({"id":"1"})", R"({"id":"1","password":null,"forceRelay":null,"type":null,"displays":null})"}) {
            const auto read = sessionRequestFromJson(sessionRequestTestObject(QString::fromLatin1(text)));
            QVERIFY(read);
            SessionRequest expected;
            expected.id = QStringLiteral("1");
            QCOMPARE(*read, expected);
        }
    }

    void unknownMembersAreLeftAlone()
    {
        // A member the reader doesn't know is passed over whatever its type, so a text with
        // additional members can still be read.
        const auto read = sessionRequestFromJson(sessionRequestTestObject(R"({"type":1,"id":"1","windowId":4,"future":[1,"a"]})"));
        QVERIFY(read);
        QCOMPARE(read->id, QStringLiteral("1"));
    }

    void badMembersAreNamed_data()
    {
        QTest::addColumn<QString>("text");
        // The names are searched with their quotes, so that "display" isn't found in a message
        // about "displays". A bad id is reported in words instead, without quotes.
        QTest::addColumn<QString>("named");
        QTest::newRow("no id") << R"({"type":1})"
                               << "peer id";
        QTest::newRow("empty id") << R"({"id":""})"
                                  << "peer id";
        QTest::newRow("id a number") << R"({"id":123})"
                                     << "peer id";
        QTest::newRow("type a text") << R"({"id":"1","type":"1"})"
                                     << "\"type\"";
        // 0 is refused like the unknown 9 below; a number has to stand for a session window, as 1,
        // 2 and 3 do in the texts above.
        QTest::newRow("type not a session window") << R"({"id":"1","type":0})"
                                                   << "\"type\"";
        QTest::newRow("type unknown") << R"({"id":"1","type":9})"
                                      << "\"type\"";
        QTest::newRow("password a number") << R"({"id":"1","password":5})"
                                           << "\"password\"";
        QTest::newRow("relay a text") << R"({"id":"1","forceRelay":"true"})"
                                      << "\"forceRelay\"";
        // No conversion between types: 1 doesn't count as true here, nor does the text "true" for
        // forceRelay above.
        QTest::newRow("rdp a number") << R"({"id":"1","isRDP":1})"
                                      << "\"isRDP\"";
        QTest::newRow("shared a text") << R"({"id":"1","isSharedPassword":"no"})"
                                       << "\"isSharedPassword\"";
        QTest::newRow("token an object") << R"({"id":"1","connToken":{}})"
                                         << "\"connToken\"";
        QTest::newRow("switch a bool") << R"({"id":"1","switch_uuid":true})"
                                       << "\"switch_uuid\"";
        QTest::newRow("window a fraction") << R"({"id":"1","tab_window_id":1.5})"
                                           << "\"tab_window_id\"";
        // 1e20 is a whole number, so the check that stops 1.5 lets it through; it needs a range
        // check of its own, made before the conversion to int.
        QTest::newRow("window too large") << R"({"id":"1","tab_window_id":1e20})"
                                          << "\"tab_window_id\"";
        QTest::newRow("session not a uuid") << R"({"id":"1","session_id":"abc"})"
                                            << "\"session_id\"";
        QTest::newRow("display a text") << R"({"id":"1","display":"1"})"
                                        << "\"display\"";
        QTest::newRow("displays not a list") << R"({"id":"1","displays":1})"
                                             << "\"displays\"";
        // One wrong element refuses the whole list; the valid 1 before it isn't kept.
        QTest::newRow("displays with a text") << R"({"id":"1","displays":[1,"2"]})"
                                              << "\"displays\"";
        // An object alone won't do: the rectangle is read from l, t, r and b, and none of them is
        // here.
        QTest::newRow("screen without its sides") << R"({"id":"1","screen_rect":{"x":0}})"
                                                  << "\"screen_rect\"";
        QTest::newRow("screen a text") << R"({"id":"1","screen_rect":"0,0,1,1"})"
                                       << "\"screen_rect\"";
    }
    void badMembersAreNamed()
    {
        QFETCH(QString, text);
        QFETCH(QString, named);
        QString error;
        QVERIFY(!sessionRequestFromJson(sessionRequestTestObject(text), &error));
        // Looks for the name only, so the wording around it may change. On failure the message
        // actually given is printed.
        QVERIFY2(error.contains(named), qPrintable(error));
    }
};

TESSAVON_TEST_MAIN(SessionRequestTest)
#include "session_request_test.moc"
