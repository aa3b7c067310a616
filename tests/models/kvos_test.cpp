// The web API records: reading rules, written forms and key order.
#include "support/test_support.h"

#include "models/kvos.h"

#include <QJsonDocument>

// Builds JSON objects in memory and passes them through the records' fromJson and their written
// forms. No request is sent.
class KvosTest : public QObject {
    Q_OBJECT
private slots:
    void userStatus_data()
    {
        QTest::addColumn<QJsonValue>("status");
        QTest::addColumn<int>("expected");
        // Only the numbers 0 and -1 have a meaning of their own in these rows. Other input,
        // including the text "0" and a missing key, falls back to normal.
        QTest::newRow("0") << QJsonValue(0) << int(UserStatus::disabled);
        QTest::newRow("-1") << QJsonValue(-1) << int(UserStatus::unverified);
        QTest::newRow("2") << QJsonValue(2) << int(UserStatus::normal);
        QTest::newRow("text 0") << QJsonValue("0") << int(UserStatus::normal);
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << int(UserStatus::normal);
    }
    void userStatus()
    {
        QFETCH(QJsonValue, status);
        QFETCH(int, expected);
        QJsonObject o{{"name", "a"}, {"email", "a@b"}};
        // Undefined stands for an absent key, so the field is left out of the record.
        if (!status.isUndefined())
            o.insert("status", status);
        const UserPayload u = UserPayload::fromJson(o);
        QCOMPARE(int(u.status), expected);
        // The stored form carries the name and the status only.
        const QJsonObject stored = u.toJson();
        // QJsonObject returns its keys sorted, so the expected list has to be in alphabetical
        // order.
        QCOMPARE(stored.keys(), (QStringList{"name", "status"}));
        // Reading the stored form back must work without an email and give an empty one.
        QVERIFY(UserPayload::fromJson(stored).email.isEmpty());
    }

    void aValueOfTheWrongTypeFailsTheRecord()
    {
        QVERIFY_THROWS_EXCEPTION(RecordError, UserPayload::fromJson({{"name", 3}}));
        // The status of a peer is strict where that of a user is lenient: text in its place throws
        // and does not become a default.
        QVERIFY_THROWS_EXCEPTION(RecordError, PeerPayload::fromJson({{"id", "1"}, {"status", "x"}}));
        QVERIFY_THROWS_EXCEPTION(RecordError, LoginResponse::fromJson({{"access_token", 1}}));
    }

    // "Windows / 11" is cut at the slash and its first part compared without regard to case.
    // "Windows 10 / x" leaves "Windows 10", which matches no known name and gives an empty
    // platform. For "Debian / GNU linux 12" it is the "linux" further on that decides.
    void platformFromOs_data()
    {
        QTest::addColumn<QJsonValue>("os");
        QTest::addColumn<QString>("platform");
        QTest::newRow("windows") << QJsonValue("windows") << "Windows";
        QTest::newRow("Windows / 11") << QJsonValue("Windows / 11") << "Windows";
        QTest::newRow("macOS") << QJsonValue("MacOS / 14") << "Mac OS";
        QTest::newRow("Android") << QJsonValue("ANDROID / 13") << "Android";
        QTest::newRow("distribution") << QJsonValue("Debian / GNU linux 12") << "Linux";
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
        // The login name comes from the outer "user_name" and not from "username" inside info,
        // hence the two different values.
        const Peer p = PeerPayload::fromJson({{"id", "1"}, {"info", info}, {"user_name", "me"}, {"device_group_name", "g"}}).toPeer();
        QCOMPARE(p.platform, platform);
        QCOMPARE(p.loginName, QStringLiteral("me"));
        QCOMPARE(p.deviceGroupName, QStringLiteral("g"));
    }

    void infoThatIsNoObjectGivesEmptyFields()
    {
        // An info of the wrong type is read as if it were empty, unlike the fields above that fail
        // the record.
        const Peer p = PeerPayload::fromJson({{"id", "1"}, {"info", QJsonArray{1}}}).toPeer();
        QVERIFY(p.username.isEmpty() && p.hostname.isEmpty() && p.platform.isEmpty());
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
        // Compared as text, since parsing it into a QJsonObject would sort the keys and hide a
        // changed order. autoLogin was not set here, so its true is the default.
        QCOMPARE(r.toJsonText(QStringLiteral("{\"os\":\"x\"}")),
                 QStringLiteral("{\"id\":\"1\",\"uuid\":\"u\",\"autoLogin\":true,\"type\":\"email_code\",\"verificationCode\":\"123456\","
                                "\"tfaCode\":\"123456\",\"secret\":\"s\",\"deviceInfo\":{\"os\":\"x\"}}"));
        // A device description that is no object is sent as an empty one.
        QVERIFY(r.toJsonText(QStringLiteral("nope")).endsWith("\"deviceInfo\":{}}"));
    }

    void loginResponse()
    {
        // The token is absent and the user is null; both must end up as no value and not as an
        // error.
        const LoginResponse r = LoginResponse::fromJson({{"type", "access_token"}, {"user", QJsonValue::Null}});
        QVERIFY(!r.access_token);
        QVERIFY(!r.user);
        QCOMPARE(RequestException(403, "x").toString(), QStringLiteral("RequestException, statusCode: 403, error: x"));
    }
};

TESSAVON_TEST_MAIN(KvosTest)
#include "kvos_test.moc"
