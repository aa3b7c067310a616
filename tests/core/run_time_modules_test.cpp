#include "support/test_support.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <elf.h>

// The libraries the program loads while it runs (the core, the HTTP module) keep no thread-local
// variables. The C library gives such a library's thread-locals a block of the heap on each
// thread's first use; the leak checker of the sanitizer build takes a block whose address ends
// in 0x010 for one with a header in front, reads a range from the heap's own bookkeeping and
// crashes at exit scanning it (at an address like 0x42b8), now and then, with no report.
class RunTimeModulesTest : public QObject {
    Q_OBJECT

    // The program headers of a 64-bit shared object of this machine; an empty list with the
    // reason when the file is not one.
    static QList<Elf64_Phdr> programHeaders(const QString &path, QString *why)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *why = file.errorString();
            return {};
        }
        const QByteArray bytes = file.readAll();
        Elf64_Ehdr header{};
        if (bytes.size() < qsizetype(sizeof header) || !bytes.startsWith(QByteArray(ELFMAG, SELFMAG))) {
            *why = QStringLiteral("not an ELF file");
            return {};
        }
        memcpy(&header, bytes.constData(), sizeof header);
        if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN || header.e_phentsize != sizeof(Elf64_Phdr) ||
            qsizetype(header.e_phoff + qsizetype(header.e_phnum) * sizeof(Elf64_Phdr)) > bytes.size()) {
            *why = QStringLiteral("not a 64-bit shared object with its program headers");
            return {};
        }
        QList<Elf64_Phdr> headers(header.e_phnum);
        memcpy(headers.data(), bytes.constData() + header.e_phoff, header.e_phnum * sizeof(Elf64_Phdr));
        return headers;
    }

private slots:
    void keepNoThreadLocalVariables_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("the core") << qEnvironmentVariable("TESSAVON_CORE_LIB");
        QTest::newRow("the HTTP module") << QCoreApplication::applicationDirPath() + QStringLiteral("/libtessavon_http.so");
    }
    void keepNoThreadLocalVariables()
    {
        QFETCH(QString, path);
        QVERIFY2(!path.isEmpty() && QFile::exists(path), qPrintable(path));
        QString why;
        const QList<Elf64_Phdr> headers = programHeaders(path, &why);
        QVERIFY2(!headers.isEmpty(), qPrintable(path + QStringLiteral(": ") + why));
        // Every shared object has a segment that is loaded: the headers were read.
        QVERIFY(std::any_of(headers.cbegin(), headers.cend(), [](const Elf64_Phdr &h) { return h.p_type == PT_LOAD; }));
        for (const Elf64_Phdr &h : headers)
            QVERIFY2(h.p_type != PT_TLS, qPrintable(QStringLiteral("%1 has %2 bytes of thread-local variables").arg(path).arg(h.p_memsz)));
    }
};

TESSAVON_TEST_MAIN(RunTimeModulesTest)
#include "run_time_modules_test.moc"
