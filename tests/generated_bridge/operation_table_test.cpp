/*
 * Walks the list from TessavonImpl::operations() and compares it with fixed totals, naming rules
 * and one sample descriptor, then loads the core library and looks up an exported symbol for each
 * entry. The tests share no state, so they can run in any order. The totals are literal numbers:
 * adding an operation means raising the overall total, the count of its kind and the count of its
 * family together.
 */
#include "support/test_support.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QApplication>
#include <QMap>
#include <QRegularExpression>

// The one table of operations is the source of both sides of the bridge; these checks keep
// it whole: every operation the core offers is there once, with its kind and family.
class OperationTableTest : public QObject {
    Q_OBJECT
private slots:
    void countsByKind()
    {
        QMap<OperationKind, int> kinds;
        for (const auto &op : TessavonImpl::operations())
            ++kinds[op.kind];
        // The three kinds below add up to this total, 187 + 87 + 3 = 277, so an entry of some
        // further kind cannot slip in unnoticed.
        QCOMPARE(int(TessavonImpl::operations().size()), 277);
        QCOMPARE(kinds[OperationKind::async], 187);
        QCOMPARE(kinds[OperationKind::sync], 87);
        QCOMPARE(kinds[OperationKind::stream], 3);
    }

    void countsByFamily_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("count");
        // The rows also add up to 277. An entry whose family is misspelt matches no row and leaves
        // its proper row one short.
        QTest::newRow("start-up, translation and frames") << "startup" << 15;
        QTest::newRow("option stores and build flags") << "options" << 24;
        QTest::newRow("identity, service and security") << "identity" << 33;
        QTest::newRow("stored peers, account and web") << "peers" << 40;
        QTest::newRow("local system") << "system" << 24;
        QTest::newRow("media, devices and installation") << "media" << 27;
        QTest::newRow("session lifecycle and options") << "session" << 36;
        QTest::newRow("displays, picture and view") << "display" << 22;
        QTest::newRow("input, chat and voice") << "input" << 14;
        QTest::newRow("file transfer and port forwarding") << "transfer" << 17;
        QTest::newRow("connection manager and plugins") << "cm_plugin" << 25;
    }
    void countsByFamily()
    {
        QFETCH(QString, family);
        QFETCH(int, count);
        int n = 0;
        for (const auto &op : TessavonImpl::operations())
            n += QString::fromUtf8(op.family) == family;
        QCOMPARE(n, count);
    }

    void streamsAreTheThreeKnownOnes()
    {
        QStringList streams;
        for (const auto &op : TessavonImpl::operations())
            if (op.kind == OperationKind::stream)
                streams << QString::fromUtf8(op.name);
        // Sorted, so that the order of entries in the table does not matter here.
        streams.sort();
        QCOMPARE(streams, (QStringList{"session_start", "session_start_with_displays", "start_global_event_stream"}));
    }

    void namesAreUniqueAndSnakeCase()
    {
        QSet<QString> seen;
        // The first character must be a lowercase letter: main_init passes, while mainInit and
        // _init do not.
        static const QRegularExpression snake(QStringLiteral("^[a-z][a-z0-9_]*$"));
        for (const auto &op : TessavonImpl::operations()) {
            const QString name = QString::fromUtf8(op.name);
            QVERIFY2(snake.match(name).hasMatch(), qPrintable(name));
            QVERIFY2(!seen.contains(name), qPrintable(name));
            seen.insert(name);
        }
    }

    void descriptorKeepsArgumentOrder()
    {
        for (const auto &op : TessavonImpl::operations()) {
            if (QByteArray(op.name) == "main_init") {
                QCOMPARE(op.argCount, 2);
                QCOMPARE(QByteArray(op.argNames[0]), QByteArray("appDir"));
                QCOMPARE(QByteArray(op.argNames[1]), QByteArray("customClientConfig"));
                // Reaching the end of the loop means no entry matched, so a match has to leave
                // here.
                return;
            }
        }
        QFAIL("main_init is missing");
    }

    void everyOperationHasItsExportInTheStandIn()
    {
        QLibrary core(CoreBridge::coreLibraryPath());
        QVERIFY2(core.load(), qPrintable(core.errorString()));
        // The export is the operation's name behind a prefix: main_init is looked up as
        // wire_main_init.
        for (const auto &op : TessavonImpl::operations())
            QVERIFY2(core.resolve(("wire_" + QByteArray(op.name)).constData()), op.name);
        // These helpers are not operations, so they are looked up by their plain names, without
        // the prefix.
        for (const char *support :
             {"new_uint_8_list_0", "new_StringList_0", "new_int_32_list_0", "free_WireSyncReturn", "store_runtime_post_cobject", "session_get_rgba"})
            QVERIFY2(core.resolve(support), support);
    }
};

TESSAVON_TEST_MAIN(OperationTableTest)
#include "operation_table_test.moc"
