/*
 * Checks how trusted-device records are read from JSON, in which order they are listed, and how
 * many days of trust are left to a device. The device function builds full records that differ in
 * their time, so a case can tell them apart by that number. The parser is tried directly on such
 * lists, and once through the core, where the same text arrives inside the core's answer.
 */
#include "foundation/trusted_device.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"

#include <QApplication>

namespace {
// Milliseconds in a day, the unit of the records' time and of now below.
constexpr int64_t kDay = 86400000;
// The time goes in without quotes, so it has to be the text of a JSON number, such as 100.
QString device(const QString &time, const QString &extra = {})
{
    return QStringLiteral("{\"hwid\":[1,2,255],\"time\":%1,\"id\":\"123\",\"name\":\"me\",\"platform\":\"Windows\"%2}").arg(time, extra);
}
} // namespace

class TrustedDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void daysRemaining_data()
    {
        QTest::addColumn<qint64>("trustedAgo");
        QTest::addColumn<QString>("days");
        QTest::newRow("just now") << qint64(0) << "90";
        QTest::newRow("30 days ago") << qint64(30 * kDay) << "60";
        // 0.6 of a day is left and counts as 1; a started day is not cut down to 0.
        QTest::newRow("89.4 days ago") << qint64(89.4 * kDay) << "1";
        QTest::newRow("exactly 90 days ago") << qint64(90 * kDay) << "0";
        // 90 - 91 would be -1; the count stops at 0.
        QTest::newRow("expired") << qint64(91 * kDay) << "0";
    }
    void daysRemaining()
    {
        QFETCH(qint64, trustedAgo);
        QFETCH(QString, days);
        const int64_t now = 1'700'000'000'000;
        TrustedDevice d;
        d.time = now - trustedAgo;
        QCOMPARE(d.daysRemaining(now), days);
    }

    void listIsNewestFirst()
    {
        // The times are neither rising nor falling, so a list left as it is or merely reversed
        // would fail.
        const auto devices = TrustedDevice::parseList(QStringLiteral("[%1,%2,%3]").arg(device("100"), device("300"), device("200")));
        QCOMPARE(devices.size(), 3);
        QCOMPARE(devices[0].time, 300);
        QCOMPARE(devices[1].time, 200);
        QCOMPARE(devices[2].time, 100);
        // Each number of the JSON list becomes one raw byte: 255 is the single byte ff, not its
        // two-byte UTF-8 form.
        QCOMPARE(devices[0].hwid, QByteArray("\x01\x02\xff", 3));
        QCOMPARE(devices[0].platform, QStringLiteral("Windows"));
    }

    void unreadableTextsGiveNoDevices_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("empty") << "";
        QTest::newRow("object") << "{\"a\":1}";
        QTest::newRow("not json") << "[1,";
    }
    void unreadableTextsGiveNoDevices()
    {
        QFETCH(QString, json);
        QVERIFY(TrustedDevice::parseList(json).isEmpty());
    }

    void aBadRecordEndsTheReadingAndIsLogged()
    {
        LogCapture log;
        const QString bad = QStringLiteral("{\"hwid\":[1],\"time\":\"soon\",\"id\":\"1\",\"name\":\"n\",\"platform\":\"p\"}");
        const auto devices = TrustedDevice::parseList(QStringLiteral("[%1,%2,%3]").arg(device("100"), bad, device("300")));
        // The record before the bad one stays; the good one after it, with time 300, is not read
        // any more.
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].time, 100);
        QVERIFY(log.contains(QStringLiteral("Failed to read trusted devices")));
        // A record without id, name and platform is as bad as one with a wrong type, and as the
        // first it leaves the list empty.
        const auto missing = TrustedDevice::parseList(QStringLiteral("[{\"hwid\":[1],\"time\":5}]"));
        QVERIFY(missing.isEmpty());
    }

    void getAsksTheCore()
    {
        WindowContext context(testServices(), DesktopType::main);
        QCoro::waitFor(context.coreBridge().init(QStringLiteral("main")));
        // The list is a JSON text inside a JSON array, so the answer is built with QJsonDocument,
        // which escapes the inner quotes.
        CoreTestApi::instance().override(
            QStringLiteral("main_get_trusted_devices"),
            QString::fromUtf8(QJsonDocument(QJsonArray{0, QStringLiteral("[%1,%2]").arg(device("1"), device("2"))}).toJson()));
        const auto devices = QCoro::waitFor(TrustedDevice::get(context));
        QCOMPARE(devices.size(), 2);
        QCOMPARE(devices[0].time, 2);
    }
};

TESSAVON_TEST_MAIN(TrustedDeviceTest)
#include "trusted_device_test.moc"
