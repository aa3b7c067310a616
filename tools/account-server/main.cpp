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
// a rule: answer a path with a given status or body, slowly, by dropping the connection, or
// with a hostile answer: see fault_table.h),
// "faults" (DELETE: clear the rules), "requests" (GET the requests received, DELETE to forget
// them), "request-count" (GET how many were received), "data" (GET or PUT all data), "email-code?user=NAME" (the last e-mail code) and
// "chaos" (POST {"seed", "delay_max_ms", "drop_percent", "fail_percent"}: every web API request
// waits a random time, and some are dropped or refused with a text error; DELETE: off).
//
// Each request received is recorded with the status it was answered with ("status"; none when
// dropped) and, when its token was signed out of before it came, "after_logout": true.
#include "account_store.h"
#include "fault_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace {

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}
std::string ss(const QString &s)
{
    return s.toStdString();
}

struct RequestLog {
    std::mutex mutex;
    QJsonArray entries;
    // The tokens signed out of (by /api/logout), for the mark of the requests that carry one.
    std::set<std::string> signedOut;
    // Counts the times the records were forgotten: a status comes to the record it belongs to.
    quint64 generation = 0;
};

// Random waits, dropped connections and refusals for every web API request, from a seed.
class Chaos {
public:
    struct Draw {
        int delayMs = 0;
        bool drop = false;
        int failStatus = 0;
    };
    void set(quint32 seed, int delayMaxMs, int dropPercent, int failPercent)
    {
        std::lock_guard lock(_mutex);
        _random.seed(seed);
        _delayMaxMs = std::max(0, delayMaxMs);
        _dropPercent = std::clamp(dropPercent, 0, 100);
        _failPercent = std::clamp(failPercent, 0, 100);
        _on = true;
    }
    void off()
    {
        std::lock_guard lock(_mutex);
        _on = false;
    }
    std::optional<Draw> draw()
    {
        std::lock_guard lock(_mutex);
        if (!_on)
            return std::nullopt;
        Draw d;
        d.delayMs = _delayMaxMs > 0 ? int(_random() % quint32(_delayMaxMs + 1)) : 0;
        const int roll = int(_random() % 100);
        d.drop = roll < _dropPercent;
        if (!d.drop && roll < _dropPercent + _failPercent) {
            static const int statuses[] = {500, 502, 503};
            d.failStatus = statuses[_random() % 3];
        }
        return d;
    }

private:
    std::mutex _mutex;
    std::mt19937 _random;
    bool _on = false;
    int _delayMaxMs = 0;
    int _dropPercent = 0;
    int _failPercent = 0;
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

// `size` zero bytes packed with gzip: a small answer that unpacks to a great deal. Made once
// per size.
std::string gzipOfZeros(qint64 size)
{
    static std::mutex mutex;
    static std::map<qint64, std::string> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find(size); it != made.end())
        return it->second;
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    const std::string zeros(1 << 20, '\0');
    char buffer[1 << 16];
    qint64 left = size;
    do {
        const qint64 piece = std::min<qint64>(left, qint64(zeros.size()));
        left -= piece;
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.data()));
        z.avail_in = uInt(piece);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef *>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    made[size] = out;
    return out;
}

// Answers a request with one of the hostile modes of the fault table. Each one stops by itself
// (a bound on bytes and on time) or when the client goes away.
bool answerHostile(const Fault &fault, httplib::Response &res)
{
    using Clock = std::chrono::steady_clock;
    const QString &mode = fault.mode;
    if (mode == QLatin1String("endless_chunked")) {
        const qint64 limit = fault.size > 0 ? fault.size : (qint64(4) << 30);
        const auto until = Clock::now() + std::chrono::seconds(120);
        res.set_chunked_content_provider("application/json", [limit, until](size_t offset, httplib::DataSink &sink) {
            if (qint64(offset) >= limit || Clock::now() >= until) {
                sink.done();
                return true;
            }
            static const std::string chunk(1 << 20, ' ');
            return sink.write(chunk.data(), chunk.size());
        });
        return true;
    }
    if (mode == QLatin1String("huge")) {
        const qint64 size = fault.size > 0 ? fault.size : (qint64(1) << 30);
        auto provide = [size](size_t offset, httplib::DataSink &sink) {
            static const std::string piece = [] {
                std::string p(1 << 20, ' ');
                p[0] = '[';
                return p;
            }();
            const qint64 left = size - qint64(offset);
            if (left <= 0) {
                sink.done();
                return true;
            }
            // The first piece opens a list that never closes: JSON that is never complete.
            const char *data = offset == 0 ? piece.data() : piece.data() + 1;
            return sink.write(data, size_t(std::min<qint64>(left, qint64(piece.size()) - (offset == 0 ? 0 : 1))));
        };
        if (fault.withLength)
            res.set_content_provider(size_t(size), "application/json",
                                     [provide](size_t offset, size_t, httplib::DataSink &sink) { return provide(offset, sink); });
        else
            res.set_content_provider("application/json", provide);
        return true;
    }
    if (mode == QLatin1String("gzip_bomb")) {
        // A type the server does not pack again on its own.
        res.set_content(gzipOfZeros(fault.size > 0 ? fault.size : (qint64(1) << 30)), "application/octet-stream");
        res.set_header("Content-Encoding", "gzip");
        return true;
    }
    if (mode == QLatin1String("pages")) {
        // Records new to every request: a list that never ends however far it is read.
        static std::atomic<qint64> next = 0;
        const qint64 first = fault.repeat ? 0 : next.fetch_add(fault.count);
        std::string body = "{\"total\":" + fault.total.toStdString() + ",\"data\":[";
        for (int i = 0; i < fault.count; ++i) {
            const std::string n = std::to_string(first + i);
            body += (i > 0 ? "," : "") + std::string("{\"id\":\"9") + n + "\",\"guid\":\"g" + n + "\",\"name\":\"n" + n + "\",\"user_name\":\"u" + n +
                    "\"}";
        }
        res.set_content(body + "]}", "application/json");
        return true;
    }
    if (mode == QLatin1String("redirect_loop")) {
        // Sends the client back to where it came from, for as long as it follows.
        res.status = 302;
        res.set_header("Location", fault.path.toStdString());
        return true;
    }
    if (mode == QLatin1String("trickle")) {
        const qint64 limit = fault.size > 0 ? fault.size : 1800;
        const auto interval = std::chrono::milliseconds(std::max(1, fault.intervalMs));
        res.set_chunked_content_provider("application/json", [limit, interval](size_t offset, httplib::DataSink &sink) {
            if (qint64(offset) >= limit) {
                sink.done();
                return true;
            }
            if (offset > 0)
                std::this_thread::sleep_for(interval);
            return sink.write(offset == 0 ? "{" : " ", 1);
        });
        return true;
    }
    return false;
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
    Chaos chaos;
    httplib::Server server;
    // Room for the hostile answers that hold a thread each while the control paths still answer.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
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
    server.Post("/_control/chaos", [&](const httplib::Request &req, httplib::Response &) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        chaos.set(quint32(o.value(QLatin1String("seed")).toInteger()), o.value(QLatin1String("delay_max_ms")).toInt(),
                  o.value(QLatin1String("drop_percent")).toInt(), o.value(QLatin1String("fail_percent")).toInt());
    });
    server.Delete("/_control/chaos", [&](const httplib::Request &, httplib::Response &) { chaos.off(); });
    server.Get("/_control/requests", [&](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(log.mutex);
        res.set_content(QJsonDocument(log.entries).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    });
    server.Get("/_control/request-count", [&](const httplib::Request &, httplib::Response &res) {
        std::lock_guard lock(log.mutex);
        res.set_content(std::to_string(log.entries.size()), "text/plain");
    });
    server.Delete("/_control/requests", [&](const httplib::Request &, httplib::Response &) {
        std::lock_guard lock(log.mutex);
        log.entries = {};
        ++log.generation;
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
        qsizetype logged = 0;
        quint64 loggedIn = 0;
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
            QJsonObject entry{{QStringLiteral("method"), r.method},
                              {QStringLiteral("path"), r.path},
                              {QStringLiteral("target"), qs(req.target)},
                              {QStringLiteral("query"), query},
                              {QStringLiteral("headers"), headers},
                              {QStringLiteral("body"), QString::fromUtf8(r.body)},
                              {QStringLiteral("body_base64"), QString::fromLatin1(r.body.toBase64())}};
            if (!r.bearer.isEmpty() && log.signedOut.count(ss(r.bearer)))
                entry.insert(QStringLiteral("after_logout"), true);
            logged = log.entries.size();
            loggedIn = log.generation;
            log.entries.append(entry);
        }
        // The status the request was answered with goes into its record.
        auto answered = [&](int status) {
            std::lock_guard lock(log.mutex);
            if (loggedIn != log.generation || logged >= log.entries.size())
                return; // (forgotten meanwhile)
            QJsonObject entry = log.entries.at(logged).toObject();
            entry.insert(QStringLiteral("status"), status);
            log.entries.replace(logged, entry);
        };
        if (const auto draw = chaos.draw()) {
            if (draw->delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(draw->delayMs));
            if (draw->drop) {
                dropConnection(req.remote_port);
                return;
            }
            if (draw->failStatus) {
                res.status = draw->failStatus;
                res.set_content("Bad gateway from chaos!", "text/plain");
                answered(res.status);
                return;
            }
        }
        if (const auto fault = faults.take(r.method, r.path)) {
            if (fault->delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
            if (fault->drop) {
                dropConnection(req.remote_port);
                return;
            }
            if (!fault->mode.isEmpty() && answerHostile(*fault, res))
                return;
            if (fault->status) {
                res.status = *fault->status;
                res.set_content(fault->body.toStdString(), ss(fault->contentType));
                answered(res.status);
                return;
            }
        }
        const AccountStore::Answer answer = store.handle(r);
        res.status = answer.status;
        if (r.path == QLatin1String("/api/logout") && answer.status == 200 && !r.bearer.isEmpty()) {
            std::lock_guard lock(log.mutex);
            log.signedOut.insert(ss(r.bearer));
        }
        answered(answer.status);
        if (!answer.body.isEmpty())
            res.set_content(answer.body.toStdString(),
                            answer.body.startsWith('{') || answer.body.startsWith('[') || answer.body == "null" ? "application/json" : "text/plain");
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
