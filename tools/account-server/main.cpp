// The account server: serves the web API of the account features from one JSON data file.
//
//   tessavon-account-server --data DIR [--port N] [--user NAME --password TEXT [--email TEXT] [--demo]
//                           [--sso-token TEXT]] [--exit-with-stdin]
//
// The password and the token may instead come from TESSAVON_ACCOUNT_PASSWORD and
// TESSAVON_ACCOUNT_SSO_TOKEN.
//
// It listens on 127.0.0.1 only, prints "listening on http://127.0.0.1:PORT" once it accepts
// connections, and answers the control paths under "/_control/" that tests use: "fault" (POST
// a rule: answer a path with a given status or body, slowly, or by dropping the connection),
// "faults" (DELETE: clear the rules), "requests" (GET the requests received, DELETE to forget
// them), "data" (GET or PUT all data) and "email-code?user=NAME" (the last e-mail code).
#include "account_store.h"
#include "fault_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

QString qs(const std::string &s) { return QString::fromStdString(s); }
std::string ss(const QString &s) { return s.toStdString(); }

struct RequestLog {
    std::mutex mutex;
    QJsonArray entries;
};

// Closes the connection of a request without answering it: a test of what a client does when
// the connection drops before the answer. The socket is found by the client's port.
void dropConnection(int remotePort)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return;
    while (dirent *entry = readdir(dir)) {
        const int fd = atoi(entry->d_name);
        if (fd <= 2)
            continue;
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0)
            continue;
        int port = -1;
        if (peer.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<sockaddr_in *>(&peer)->sin_port);
        else if (peer.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_port);
        if (port == remotePort)
            shutdown(fd, SHUT_RDWR);
    }
    closedir(dir);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&](const QString &name) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
    };
    const QString folder = option(QStringLiteral("--data"));
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "usage: %s --data DIR [--port N] [--user NAME --password TEXT]\n", argv[0]);
        return 2;
    }
    AccountStore store(folder);
    QString loadError;
    if (!store.load(&loadError)) {
        std::fprintf(stderr, "cannot load the data: %s\n", qPrintable(loadError));
        return 1;
    }
    // Secrets may come from the environment, so that they appear in no process list.
    QString password = option(QStringLiteral("--password"));
    if (password.isEmpty())
        password = qEnvironmentVariable("TESSAVON_ACCOUNT_PASSWORD");
    QString ssoToken = option(QStringLiteral("--sso-token"));
    if (ssoToken.isEmpty())
        ssoToken = qEnvironmentVariable("TESSAVON_ACCOUNT_SSO_TOKEN");
    if (!option(QStringLiteral("--user")).isEmpty() && !password.isEmpty())
        store.ensureUser(option(QStringLiteral("--user")), password, option(QStringLiteral("--email")));
    if (args.contains(QStringLiteral("--demo")) && !option(QStringLiteral("--user")).isEmpty())
        store.seedDemo(option(QStringLiteral("--user")));
    if (!ssoToken.isEmpty() && !option(QStringLiteral("--user")).isEmpty())
        store.addToken(option(QStringLiteral("--user")), ssoToken);

    FaultTable faults;
    RequestLog log;
    httplib::Server server;
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);

    server.Post("/_control/fault", [&](const httplib::Request &req, httplib::Response &res) {
        const auto fault = FaultTable::fromJson(QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object());
        if (!fault) {
            res.status = 400;
            return;
        }
        faults.add(*fault);
    });
    server.Delete("/_control/faults", [&](const httplib::Request &, httplib::Response &) { faults.clear(); });
    server.Get("/_control/requests", [&](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(log.mutex);
        res.set_content(QJsonDocument(log.entries).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
    server.Delete("/_control/requests", [&](const httplib::Request &, httplib::Response &) {
        std::lock_guard lock(log.mutex);
        log.entries = {};
    });
    server.Get("/_control/data", [&](const httplib::Request &, httplib::Response &res) {
        res.set_content(QJsonDocument(store.data()).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
    server.Put("/_control/data", [&](const httplib::Request &req, httplib::Response &res) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body));
        if (!doc.isObject()) {
            res.status = 400;
            return;
        }
        store.replaceData(doc.object());
    });
    server.Get("/_control/email-code", [&](const httplib::Request &req, httplib::Response &res) {
        res.set_content(ss(store.lastEmailCode(qs(req.get_param_value("user")))), "text/plain");
    });

    auto api = [&](const httplib::Request &req, httplib::Response &res) {
        AccountStore::Request r;
        r.method = qs(req.method);
        r.path = qs(req.path);
        r.rawPath = qs(req.target).section(u'?', 0, 0);
        for (const auto &[k, v] : req.params)
            r.query.insert(qs(k), qs(v));
        const QString auth = qs(req.get_header_value("Authorization"));
        if (auth.startsWith(QLatin1String("Bearer ")))
            r.bearer = auth.mid(7);
        r.body = QByteArray::fromStdString(req.body);
        {
            // Kept in memory for the tests that read back what reached the server.
            QJsonObject headers;
            for (const auto &[k, v] : req.headers)
                if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
                    headers.insert(qs(k), qs(v));
            QJsonObject query;
            for (auto it = r.query.begin(); it != r.query.end(); ++it)
                query.insert(it.key(), it.value());
            QJsonArray order;
            for (const auto &[k, v] : req.params)
                order.append(qs(k));
            std::lock_guard lock(log.mutex);
            log.entries.append(QJsonObject{{QStringLiteral("method"), r.method},
                                           {QStringLiteral("path"), r.path},
                                           {QStringLiteral("target"), qs(req.target)},
                                           {QStringLiteral("query"), query},
                                           {QStringLiteral("headers"), headers},
                                           {QStringLiteral("body"), QString::fromUtf8(r.body)},
                                           {QStringLiteral("body_base64"), QString::fromLatin1(r.body.toBase64())}});
        }
        if (const auto fault = faults.take(r.method, r.path)) {
            if (fault->delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
            if (fault->drop) {
                dropConnection(req.remote_port);
                return;
            }
            if (fault->status) {
                res.status = *fault->status;
                res.set_content(fault->body.toStdString(), ss(fault->contentType));
                return;
            }
        }
        const AccountStore::Answer answer = store.handle(r);
        res.status = answer.status;
        if (!answer.body.isEmpty())
            res.set_content(answer.body.toStdString(), answer.body.startsWith('{') || answer.body.startsWith('[') || answer.body == "null"
                                                           ? "application/json"
                                                           : "text/plain");
    };
    server.Get(R"(/api/.*)", api);
    server.Post(R"(/api/.*)", api);
    server.Put(R"(/api/.*)", api);
    server.Delete(R"(/api/.*)", api);

    int port = option(QStringLiteral("--port")).toInt();
    if (port > 0) {
        if (!server.bind_to_port("127.0.0.1", port)) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", port);
            return 1;
        }
    } else {
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
            return 1;
        }
    }
    // Started by a test: ends when the test's end of the standard input closes, so a test
    // that dies leaves no server behind.
    if (args.contains(QStringLiteral("--exit-with-stdin")))
        std::thread([&server] {
            char buffer[256];
            while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
            }
            server.stop();
        }).detach();
    std::printf("listening on http://127.0.0.1:%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
