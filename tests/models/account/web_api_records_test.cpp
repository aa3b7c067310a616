// The web API records: reading rules, written forms and key order.
#include "support/test_support.h"

#include "models/account/web_api_decode.h"
#include "models/account/web_api_records.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTranslator>

// A translator that has every text of the JSON decoder in another language.
class DecoderTranslator : public QTranslator {
public:
    // Answers only for the context that QJsonDocument's parse errors are looked up under. The null
    // string for other contexts means "no translation here", so Qt goes on to the next translator
    // or the source text.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        return QByteArray(context) == "QJsonParseError" ? QStringLiteral("anders: %1").arg(QLatin1String(sourceText)) : QString();
    }
    // A QTranslator with no loaded file counts as empty, and installTranslator() returns false for
    // an empty one, which would fail the QVERIFY in the test below.
    bool isEmpty() const override { return false; }
};

// Qt Test runs each slot once, or once per row where a slot of the same name ending in _data fills
// a table.
class WebApiRecordsTest : public QObject {
    Q_OBJECT
private slots:
    // The decoder's error stands in a failure beside "FormatException" and an offset, which no
    // translator changes: it is said in that one language too, not half in the window's.
    // Fault: under a German window the text read "FormatException: Ungültiger Wert (at offset 1)".
    void theDecodersErrorIsNotHalfTranslated()
    {
        DecoderTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        // A failed QCOMPARE returns from the slot early. The guard still takes the translator out
        // then, so later tests read untranslated texts.
        auto removed = qScopeGuard([&translator] { QCoreApplication::removeTranslator(&translator); });
        // A body longer than the server's own words are shown for.
        const QByteArray body = "<" + QByteArray(200, 'x') + ">";
        try {
            _jsonDecodeRespMap(body, 502);
            // Without this a call that returned normally would pass the test, as the text is
            // compared only in the catch.
            QFAIL("a body that is not JSON was decoded");
        } catch (const WebApiError &e) {
            QCOMPARE(e.text(), QStringLiteral("HTTP 502, FormatException: illegal value (at offset 1)"));
        }
    }
    void userStatus_data()
    {
        QTest::addColumn<QJsonValue>("status");
        QTest::addColumn<int>("expected");
        QTest::newRow("0") << QJsonValue(0) << int(UserStatus::disabled);
        QTest::newRow("-1") << QJsonValue(-1) << int(UserStatus::unverified);
        QTest::newRow("2") << QJsonValue(2) << int(UserStatus::normal);
        // A status that is text is not converted: "0" reads as normal, not as disabled, and does
        // not fail the record.
        QTest::newRow("text 0") << QJsonValue("0") << int(UserStatus::normal);
        // Undefined stands for a missing key here; the test then leaves the key out of the object.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << int(UserStatus::normal);
    }
    void userStatus()
    {
        QFETCH(QJsonValue, status);
        QFETCH(int, expected);
        QJsonObject o{{"name", "a"}, {"email", "a@b"}};
        if (!status.isUndefined())
            o.insert("status", status);
        const UserPayload u = UserPayload::fromJson(o);
        QCOMPARE(int(u.status), expected);
        // The stored form carries the name and the status only.
        const QJsonObject stored = u.toJson();
        // QJsonObject returns its keys sorted, so this checks which keys are written, not the
        // order of writing.
        QCOMPARE(stored.keys(), (QStringList{"name", "status"}));
        // The input had the email a@b, so an empty one after the round trip shows that it was not
        // stored.
        QVERIFY(UserPayload::fromJson(stored).email.isEmpty());
    }

    void aValueOfTheWrongTypeFailsTheRecord()
    {
        QVERIFY_THROWS_EXCEPTION(RecordError, UserPayload::fromJson({{"name", 3}}));
        // The id is valid text, so the status alone causes the failure. A user's status given as
        // text falls back to normal instead.
        QVERIFY_THROWS_EXCEPTION(RecordError, PeerPayload::fromJson({{"id", "1"}, {"status", "x"}}));
        QVERIFY_THROWS_EXCEPTION(RecordError, LoginResponse::fromJson({{"access_token", 1}}));
    }

    void platformFromOs_data()
    {
        QTest::addColumn<QJsonValue>("os");
        QTest::addColumn<QString>("platform");
        QTest::newRow("windows") << QJsonValue("windows") << "Windows";
        QTest::newRow("Windows / 11") << QJsonValue("Windows / 11") << "Windows";
        QTest::newRow("macOS") << QJsonValue("MacOS / 14") << "Mac OS";
        QTest::newRow("Android") << QJsonValue("ANDROID / 13") << "Android";
        // "linux" counts after the slash too, and in any case of letters, so a distribution's name
        // in front does not hide it.
        QTest::newRow("distribution") << QJsonValue("Debian / GNU linux 12") << "Linux";
        // Windows is matched more strictly than Linux: "Windows / 11" is known, but "Windows 10"
        // before the slash gives an empty platform.
        QTest::newRow("Windows 10") << QJsonValue("Windows 10 / x") << "";
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << "";
    }
    void platformFromOs()
    {
        QFETCH(QJsonValue, os);
        QFETCH(QString, platform);
        QJsonObject info{{"username", "u"}, {"device_name", "h"}};
        if (!os.isUndefined())
            info.insert("os", os);
        const Peer p = PeerPayload::fromJson({{"id", "1"}, {"info", info}, {"user_name", "me"}, {"device_group_name", "g"}}).toPeer();
        QCOMPARE(p.platform, platform);
        QCOMPARE(p.loginName, QStringLiteral("me"));
        QCOMPARE(p.deviceGroupName, QStringLiteral("g"));
    }

    void infoThatIsNoObjectGivesEmptyFields()
    {
        // Unlike a wrong type in name or status, an info that is a list does not throw; the fields
        // taken from it stay empty.
        const Peer p = PeerPayload::fromJson({{"id", "1"}, {"info", QJsonArray{1}}}).toPeer();
        QVERIFY(p.username.isEmpty() && p.hostname.isEmpty() && p.platform.isEmpty());
    }

    // A pulled device is made straight from its record (tens of thousands in a pull): it is what
    // the peer record's JSON reading made of it, and a record it refuses still fails.
    void aDeviceReadsAsThroughThePeerReading_data()
    {
        // The table has no expected column: the test works out the result for each row through
        // Peer::fromJson.
        QTest::addColumn<QJsonObject>("device");
        const QJsonObject info{{"os", "linux / Debian 12"}, {"username", "op"}, {"device_name", "desk"}};
        QTest::newRow("every field") << QJsonObject{{"id", "1"}, {"info", info}, {"user_name", "me"}, {"device_group_name", "g"}, {"note", "n"}};
        QTest::newRow("nothing") << QJsonObject{};
        QTest::newRow("info not an object") << QJsonObject{{"id", "1"}, {"info", "x"}};
        QTest::newRow("fields null") << QJsonObject{
            {"id", "1"}, {"info", QJsonObject{{"os", QJsonValue::Null}, {"username", QJsonValue::Null}, {"device_name", QJsonValue::Null}}}};
        // toString() turns the 5 into an empty text on the expected side, so this user name must
        // come out empty and not cause a failure.
        QTest::newRow("a user name that is not a text") << QJsonObject{{"id", "1"}, {"info", QJsonObject{{"username", 5}, {"device_name", "d"}}}};
        QTest::newRow("an os record") << QJsonObject{{"id", "1"}, {"info", QJsonObject{{"os", QJsonObject{{"name", "linux"}}}}}};
        QTest::newRow("a host name that is a number") << QJsonObject{{"id", "1"}, {"info", QJsonObject{{"device_name", 7}}}};
        QTest::newRow("a host name that is a list") << QJsonObject{{"id", "1"}, {"info", QJsonObject{{"device_name", QJsonArray{"a"}}}}};
    }
    void aDeviceReadsAsThroughThePeerReading()
    {
        QFETCH(QJsonObject, device);
        const PeerPayload payload = PeerPayload::fromJson(device);
        // The username goes through toString(), but the hostname is handed on as raw JSON. A
        // number or a list there reaches Peer::fromJson, which decides whether the record stands.
        QJsonObject o{{"id", payload.id},
                      {"loginName", payload.userName},
                      {"username", payload.info.value("username").toString()},
                      {"hostname", payload.info.value("device_name")},
                      {"device_group_name", payload.deviceGroupName}};
        const auto platform = PeerPayload::platformOf(payload.info.value("os"));
        // An os with no known platform is passed on as null, not as an empty text.
        o.insert("platform", platform ? QJsonValue(*platform) : QJsonValue());
        QString why;
        const std::optional<Peer> expected = Peer::fromJson(o, &why);
        // Both ways must agree on refusal as well: where the JSON reading gives no peer, toPeer()
        // has to throw. PeerPayload::fromJson above must accept every row, since an exception
        // there would fail the test.
        if (!expected) {
            QVERIFY_THROWS_EXCEPTION(RecordError, payload.toPeer());
            return;
        }
        QCOMPARE(payload.toPeer().toJson(), expected->toJson());
    }

    void loginRequestKeepsItsKeyOrder()
    {
        LoginRequest r;
        r.id = QStringLiteral("1");
        r.uuid = QStringLiteral("u");
        r.type = QStringLiteral("email_code");
        r.verificationCode = QStringLiteral("123456");
        r.tfaCode = QStringLiteral("123456");
        r.secret = QStringLiteral("s");
        // The comparison is on text because a QJsonObject sorts its keys and would hide a changed
        // order. autoLogin is not set above, so true is the default, and deviceInfo is embedded as
        // an object, not as a quoted string.
        QCOMPARE(r.toJsonText(QStringLiteral("{\"os\":\"x\"}")),
                 QStringLiteral("{\"id\":\"1\",\"uuid\":\"u\",\"autoLogin\":true,\"type\":\"email_code\",\"verificationCode\":\"123456\","
                                "\"tfaCode\":\"123456\",\"secret\":\"s\",\"deviceInfo\":{\"os\":\"x\"}}"));
        // A device description that is no object is sent as an empty one.
        QVERIFY(r.toJsonText(QStringLiteral("nope")).endsWith("\"deviceInfo\":{}}"));
    }

    void loginResponse()
    {
        // The access_token key is missing and user is null: both are left unset without an error,
        // while an access_token of the wrong type throws.
        const LoginResponse r = LoginResponse::fromJson({{"type", "access_token"}, {"user", QJsonValue::Null}});
        QVERIFY(!r.access_token);
        QVERIFY(!r.user);
        QCOMPARE(RequestException(403, "x").toString(), QStringLiteral("RequestException, statusCode: 403, error: x"));
    }
};

TESSAVON_TEST_MAIN(WebApiRecordsTest)
#include "web_api_records_test.moc"
