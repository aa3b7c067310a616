// The legacy book of the report: 50,000 peers, an answer of about 8.7 MB, was refused by the
// download limit, shown empty, and the next change uploaded that empty copy over it.
#include "support/ab_server_fixture.h"

#include "foundation/http_service.h"
#include "foundation/translate.h"
#include "models/account/ab.h"
#include "models/account/ab_model.h"
#include "base/task.h"

#include <chrono>

using namespace ab_read_test;

class LegacyBookSizeTest : public QObject, AbServerFixture {
    Q_OBJECT

private slots:
    void initTestCase() { setUpWindow(); }
    void init()
    {
        startServer();
        // What this test asks is the size of a book; a machine slowed down many times (the suite
        // beside a CPU stress) must not turn it into a race with the time a request may take.
        HttpLimits limits;
        limits.stall = std::chrono::milliseconds(scaledTimeout(200000));
        limits.total = std::chrono::milliseconds(scaledTimeout(400000));
        HttpLimits::setDefaults(limits);
    }
    void cleanup() { stopServer(); }
    void cleanupTestCase() { tearDownWindow(); }

    // The book of the report: 50,000 peers, an answer of about 8.7 MB. It is read whole, and a
    // change goes up on top of it. Over a lower limit it is refused, and the change with it.
    void aBookOf50000PeersIsReadAndKept()
    {
        QJsonArray peers;
        for (int i = 0; i < 50000; ++i)
            peers.append(QJsonObject{{"id", QString::number(100000000 + i)},
                                     {"username", "user"},
                                     {"hostname", QStringLiteral("host-%1").arg(i)},
                                     {"platform", "Linux"},
                                     {"alias", QStringLiteral("peer number %1").arg(i)},
                                     {"tags", QJsonArray{"x"}},
                                     {"hash", ""}});
        QJsonObject data = serverData(true);
        data.insert("legacy_books", QJsonObject{{"demo", legacyDocument(peers)}});
        _server->putData(data);
        loginAs();
        AbModel &ab = models().ab();
        awaitTask(ab.pullAb(ForcePullAb::listAndCurrent));
        QTRY_VERIFY(!ab.current().loading.value());
        QVERIFY2(ab.current().pullError.value().isEmpty(), qPrintable(ab.current().pullError.value()));
        QCOMPARE(ab.current().peers.size(), 50000);
        const std::optional<QString> added = awaitTask(ab.addIdToCurrent("999", "new", "", {}));
        QVERIFY2(!added, qPrintable(added.value_or(QString())));
        const auto storedCount = [this] {
            const QString stored = _server->data().value("legacy_books").toObject().value("demo").toString();
            return QJsonDocument::fromJson(stored.toUtf8()).object().value("peers").toArray().size();
        };
        QCOMPARE(storedCount(), 50001);

        // The same book read again over a limit it does not fit: an error, the book as it was.
        LegacyAb::maxBookBytes() = 4 * 1024 * 1024;
        awaitTask(ab.current().pullAb(false));
        QVERIFY(ab.current().pullError.value().contains("larger"));
        QCOMPARE(ab.current().peers.size(), 50001);
        QCOMPARE(awaitTask(ab.addIdToCurrent("998", "", "", {})), std::optional<QString>(translate(*_window, "ab_not_read_tip")));
        QCOMPARE(storedCount(), 50001);
    }
};

TESSAVON_TEST_MAIN(LegacyBookSizeTest)
#include "legacy_book_size_test.moc"
