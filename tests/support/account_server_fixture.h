#pragma once

// The account server program started for one test on a free loopback port, with a data
// folder of its own, and the control paths that set its data, its fault rules and read back
// the requests it received.

#include "support/test_timeouts.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>
#include <memory>

class AccountServer {
public:
    AccountServer()
    {
        _process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/tessavon-account-server"));
        _process.setArguments({QStringLiteral("--data"), _dir.path(), QStringLiteral("--user"), QStringLiteral("demo"), QStringLiteral("--password"),
                               QStringLiteral("secret-1"), QStringLiteral("--exit-with-stdin")});
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start();
        QVERIFY2(_process.waitForStarted(scaledTimeout(10000)), qPrintable(_process.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(readPort(), 10000);
        _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
        // Books of many megabytes go in and out on a loaded machine.
        _client->set_read_timeout(std::chrono::seconds(scaledTimeout(60000) / 1000));
        _client->set_write_timeout(std::chrono::seconds(scaledTimeout(60000) / 1000));
    }
    ~AccountServer()
    {
        _process.kill();
        _process.waitForFinished(scaledTimeout(5000));
    }

    int port() const { return _port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

    void putData(const QJsonObject &data) { QVERIFY(_client->Put("/_control/data", json(data), "application/json")); }
    QJsonObject data() { return QJsonDocument::fromJson(QByteArray::fromStdString(_client->Get("/_control/data")->body)).object(); }
    void fault(const QJsonObject &rule) { QCOMPARE(_client->Post("/_control/fault", json(rule), "application/json")->status, 200); }
    void clearFaults() { _client->Delete("/_control/faults"); }
    // Every web API request waits up to delayMaxMs (drawn from the seed), and some are dropped
    // or refused with a text error; off again with chaosOff.
    void chaos(quint32 seed, int delayMaxMs, int dropPercent, int failPercent)
    {
        const QJsonObject rule{{"seed", qint64(seed)}, {"delay_max_ms", delayMaxMs}, {"drop_percent", dropPercent}, {"fail_percent", failPercent}};
        QCOMPARE(_client->Post("/_control/chaos", json(rule), "application/json")->status, 200);
    }
    void chaosOff() { _client->Delete("/_control/chaos"); }
    QJsonArray requests() { return QJsonDocument::fromJson(QByteArray::fromStdString(_client->Get("/_control/requests")->body)).array(); }
    QList<QJsonObject> requestsTo(const QString &path)
    {
        QList<QJsonObject> found;
        for (const QJsonValue &v : requests())
            if (v.toObject().value(QLatin1String("path")).toString() == path)
                found.append(v.toObject());
        return found;
    }
    void clearRequests() { _client->Delete("/_control/requests"); }
    qsizetype requestCount() { return QByteArray::fromStdString(_client->Get("/_control/request-count")->body).toLongLong(); }
    // The body of a recorded request as the bytes that arrived (unpacked when it came gzipped).
    static QByteArray bodyBytes(const QJsonObject &request)
    {
        return QByteArray::fromBase64(request.value(QLatin1String("body_base64")).toString().toLatin1());
    }
    QString emailCode(const QString &user)
    {
        return QString::fromStdString(_client->Get(("/_control/email-code?user=" + user.toStdString()).c_str())->body);
    }
    // Logs in directly and gives the token.
    QString token(const QString &user = QStringLiteral("demo"), const QString &password = QStringLiteral("secret-1"))
    {
        const QJsonObject body{
            {QStringLiteral("username"), user}, {QStringLiteral("password"), password}, {QStringLiteral("type"), QStringLiteral("account")}};
        auto res = _client->Post("/api/login", json(body), "application/json");
        return QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object().value(QLatin1String("access_token")).toString();
    }

private:
    static std::string json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }
    bool readPort()
    {
        _out += _process.readAllStandardOutput();
        const int at = _out.indexOf("listening on http://127.0.0.1:");
        if (at < 0)
            return false;
        const int end = _out.indexOf('\n', at);
        if (end < 0)
            return false;
        _port = _out.mid(at + 30, end - at - 30).toInt();
        return _port > 0;
    }

    QTemporaryDir _dir;
    QProcess _process;
    QByteArray _out;
    int _port = 0;
    std::unique_ptr<httplib::Client> _client;
};
