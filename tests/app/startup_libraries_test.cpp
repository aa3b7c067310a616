#include "support/test_support.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <vector>
#include <thread>

#include "foundation/http_direct.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// The texts of the dynamic entries with `tag` (DT_NEEDED, DT_RUNPATH, ...) of the ELF file at
// `path` (a 64-bit file of this machine's byte order), read from the file: nothing of it is
// loaded.
std::optional<QStringList> dynamicTextsOfFile(const QString &path, Elf64_Sxword tag)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    auto at = [&data](quint64 offset, quint64 size) -> const char * {
        return offset <= quint64(data.size()) && size <= quint64(data.size()) - offset ? data.constData() + offset : nullptr;
    };
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(at(0, sizeof(Elf64_Ehdr)));
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    std::vector<Elf64_Phdr> segments;
    for (int i = 0; i < header->e_phnum; ++i) {
        const char *entry = at(header->e_phoff + quint64(i) * header->e_phentsize, sizeof(Elf64_Phdr));
        if (!entry)
            return std::nullopt;
        Elf64_Phdr segment;
        std::memcpy(&segment, entry, sizeof segment);
        segments.push_back(segment);
    }
    auto fileOffset = [&segments](quint64 address) -> std::optional<quint64> {
        for (const Elf64_Phdr &segment : segments)
            if (segment.p_type == PT_LOAD && address >= segment.p_vaddr && address < segment.p_vaddr + segment.p_filesz)
                return address - segment.p_vaddr + segment.p_offset;
        return std::nullopt;
    };
    QStringList needed;
    for (const Elf64_Phdr &segment : segments) {
        if (segment.p_type != PT_DYNAMIC)
            continue;
        std::vector<Elf64_Dyn> entries;
        for (quint64 offset = segment.p_offset; offset + sizeof(Elf64_Dyn) <= segment.p_offset + segment.p_filesz; offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            const char *raw = at(offset, sizeof entry);
            if (!raw)
                return std::nullopt;
            std::memcpy(&entry, raw, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            entries.push_back(entry);
        }
        std::optional<quint64> strings;
        for (const Elf64_Dyn &entry : entries)
            if (entry.d_tag == DT_STRTAB)
                strings = fileOffset(entry.d_un.d_ptr);
        if (!strings)
            return std::nullopt;
        for (const Elf64_Dyn &entry : entries) {
            if (entry.d_tag != tag)
                continue;
            const char *name = at(*strings + entry.d_un.d_val, 1);
            if (!name)
                return std::nullopt;
            needed << QString::fromLocal8Bit(name, qsizetype(strnlen(name, size_t(data.constData() + data.size() - name))));
        }
    }
    return needed;
}

std::optional<QStringList> neededOfFile(const QString &path)
{
    return dynamicTextsOfFile(path, DT_NEEDED);
}

bool isElfFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(SELFMAG) == QByteArray(ELFMAG, SELFMAG);
}

} // namespace

class StartupLibrariesTest : public QObject {
    Q_OBJECT
private slots:
    // The program itself names the C library alone (and the sanitizers' run-time libraries in a
    // sanitizer build): anything more is loaded before its `main` can wipe the secrets from its
    // arguments, which every user can read meanwhile. The interface comes with the library it
    // loads.
    void theProgramNamesTheCLibraryAlone()
    {
        const std::optional<QStringList> needed = neededOfFile(QCoreApplication::applicationDirPath() + QStringLiteral("/tessavon-desktop"));
        QVERIFY(needed);
        QVERIFY2(needed->contains(QStringLiteral("libc.so.6")), qPrintable(needed->join(u' ')));
        // The sanitizers' run-times need the C++ and maths libraries (and load them before
        // `main` all the same): a sanitizer build names them as well.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        const bool sanitized = true;
#else
        const bool sanitized = false;
#endif
        for (const QString &name : *needed)
            QVERIFY2(name == QLatin1String("libc.so.6") || name.startsWith(QLatin1String("ld-linux")) || name.startsWith(QLatin1String("libasan.")) ||
                         name.startsWith(QLatin1String("libubsan.")) || name.startsWith(QLatin1String("libtsan.")) ||
                         (sanitized && (name.startsWith(QLatin1String("libstdc++.")) || name.startsWith(QLatin1String("libm.")))),
                     qPrintable(needed->join(u' ')));
    }

    // Fault: the libraries built here had a search path of empty entries (the build's room for
    // the installed one), and an empty entry is the current folder: a library planted in the
    // folder the program was started from was loaded. Every entry of every program and library
    // here is an absolute folder or one beside the file.
    void noProgramOrLibrarySearchesTheCurrentFolder()
    {
        const QDir dir(QCoreApplication::applicationDirPath());
        int checked = 0;
        for (const QFileInfo &info : dir.entryInfoList(QDir::Files)) {
            if (!isElfFile(info.filePath()))
                continue;
            ++checked;
            for (const Elf64_Sxword tag : {Elf64_Sxword(DT_RUNPATH), Elf64_Sxword(DT_RPATH)}) {
                const std::optional<QStringList> paths = dynamicTextsOfFile(info.filePath(), tag);
                QVERIFY2(paths, qPrintable(info.fileName()));
                for (const QString &path : *paths)
                    for (const QString &entry : path.split(u':'))
                        QVERIFY2(entry.startsWith(u'/') || entry.startsWith(QLatin1String("$ORIGIN")),
                                 qPrintable(QStringLiteral("%1: \"%2\"").arg(info.fileName(), path)));
            }
        }
        QVERIFY2(checked > 1, qPrintable(dir.path()));
    }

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
