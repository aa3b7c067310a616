#include "support/test_support.h"

#include <atomic>
#include <thread>

#include "foundation/http_direct.h"

#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <elf.h>
#include <link.h>

// What the program's start maps: the interface library names no library that only a later
// step needs (the web API's HTTP client and its TLS libraries come with a module loaded at the
// first direct request), and that module is found beside it and sends.
namespace {

struct NeededScan {
    QString library;
    QStringList needed;
    bool found = false;
};

// The DT_NEEDED entries of the loaded object whose file name ends with `scan->library`.
int collectNeeded(dl_phdr_info *info, size_t, void *data)
{
    auto *scan = static_cast<NeededScan *>(data);
    if (!info->dlpi_name || !QString::fromLocal8Bit(info->dlpi_name).endsWith(scan->library))
        return 0;
    scan->found = true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_DYNAMIC)
            continue;
        const auto *dyn = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + ph.p_vaddr);
        const char *strings = nullptr;
        for (const ElfW(Dyn) *d = dyn; d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_STRTAB)
                strings = reinterpret_cast<const char *>(d->d_un.d_ptr); // relocated by the loader
        if (!strings)
            continue;
        for (const ElfW(Dyn) *d = dyn; d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_NEEDED)
                scan->needed << QString::fromLocal8Bit(strings + d->d_un.d_val);
    }
    return 1;
}

} // namespace

class StartupLibrariesTest : public QObject {
    Q_OBJECT
private slots:
    // Mapping and relocating the HTTP client and the TLS libraries took about a tenth of the
    // start to the first picture, for a request that comes (if at all) after it.
    void theInterfaceLibraryNamesNoHttpOrTlsLibrary()
    {
        NeededScan scan{QStringLiteral("/libtessavon_ui.so"), {}, false};
        dl_iterate_phdr(&collectNeeded, &scan);
        QVERIFY(scan.found);
        QVERIFY(scan.needed.contains(QStringLiteral("libQt6Widgets.so.6")));
        for (const QString &name : scan.needed)
            QVERIFY2(!name.startsWith(QLatin1String("libcpp-httplib")) && !name.startsWith(QLatin1String("libssl")) &&
                         !name.startsWith(QLatin1String("libcrypto")),
                     qPrintable(name));
    }

    // What the first picture of the main window does not use is not named either: the network
    // library (the single-instance socket is a plain one; with it came Kerberos, the proxy and
    // resolver libraries), the SVG libraries (read through the image plugin at the first vector
    // picture), the QR encoder and the password-strength estimator (mapped at their first use).
    void theInterfaceLibraryNamesNoLibraryTheFirstPictureDoesNotUse_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("network") << QStringLiteral("libQt6Network");
        QTest::newRow("coroutines over sockets") << QStringLiteral("libQCoro6Network");
        QTest::newRow("vector pictures") << QStringLiteral("libQt6Svg");
        QTest::newRow("vector picture widgets") << QStringLiteral("libQt6SvgWidgets");
        QTest::newRow("QR encoder") << QStringLiteral("libqrencode");
        QTest::newRow("password strength") << QStringLiteral("libzxcvbn");
    }
    void theInterfaceLibraryNamesNoLibraryTheFirstPictureDoesNotUse()
    {
        QFETCH(QString, prefix);
        NeededScan scan{QStringLiteral("/libtessavon_ui.so"), {}, false};
        dl_iterate_phdr(&collectNeeded, &scan);
        QVERIFY(scan.found);
        QVERIFY(scan.needed.contains(QStringLiteral("libQt6Widgets.so.6")));
        for (const QString &name : scan.needed)
            QVERIFY2(!name.startsWith(prefix + u'.'), qPrintable(name));
    }

    // The module is loaded from the interface library's folder on the first direct request and
    // speaks HTTP; a refused connection is an error in words, not a crash.
    void theHttpModuleLoadsAndSends()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray received;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &received] {
                received += socket->readAll();
                if (received.contains("\r\n\r\n")) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    socket->disconnectFromHost();
                }
            });
        });
        HttpDirectRequest request;
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/probe?x=1").arg(server.serverPort()));
        request.method = "GET";
        request.headers.insert(QStringLiteral("X-Probe"), QStringLiteral("1"));
        request.timeLimit = std::chrono::milliseconds(scaledTimeout(20000));
        request.deadline = std::chrono::steady_clock::now() + request.timeLimit;
        HttpDirectResult result;
        std::atomic<bool> done = false;
        std::thread worker([&] {
            result = sendHttpDirect(request);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        worker.join();
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.status, 200);
        QCOMPARE(result.body, QByteArray("ok"));
        QCOMPARE(result.headers.value(QStringLiteral("content-type")), QStringLiteral("text/plain"));
        QVERIFY(received.startsWith("GET /probe?x=1 HTTP/1.1\r\n"));
        QVERIFY(received.contains("X-Probe: 1\r\n"));

        server.close();
        HttpDirectResult refused;
        std::atomic<bool> refusedDone = false;
        std::thread second([&] {
            refused = sendHttpDirect(request);
            refusedDone = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(refusedDone, 30000);
        second.join();
        QVERIFY(!refused.ok);
        QCOMPARE(refused.error, QStringLiteral("Could not connect to the server"));
    }
};

TESSAVON_TEST_MAIN(StartupLibrariesTest)
#include "startup_libraries_test.moc"
