#include "core_test_helpers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <utility>

namespace {

// A scenario whose stored peers are far more than the core keeps in memory once the file was
// indexed: their text is read from the file again when they are wanted.
QByteArray largeScenario(const QString &hostPrefix, int count)
{
    QJsonArray recent;
    for (int i = 0; i < count; ++i)
        recent.append(QJsonObject{{QStringLiteral("id"), QString::number(400000000 + i)},
                                  {QStringLiteral("hostname"), QStringLiteral("%1-%2").arg(hostPrefix).arg(i)},
                                  {QStringLiteral("username"), QStringLiteral("user%1").arg(i)},
                                  {QStringLiteral("platform"), QStringLiteral("Linux")},
                                  {QStringLiteral("online"), i % 3 == 0}});
    return QJsonDocument(QJsonObject{{QStringLiteral("app_name"), QStringLiteral("Tessavon")},
                                     {QStringLiteral("peers"), QJsonObject{{QStringLiteral("recent"), recent}}}})
        .toJson();
}

QString scenarioPath()
{
    static QTemporaryDir *dir = new QTemporaryDir; // lives as long as the process
    return dir->filePath(QStringLiteral("scenario.json"));
}

bool writeScenario(const QByteArray &text)
{
    QSaveFile file(scenarioPath());
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

} // namespace

class LargeScenarioTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestWindow> _main;

private slots:
    void initTestCase()
    {
        // The window's start reads and indexes the scenario as it was then.
        _main = std::make_unique<TestWindow>(DesktopType::main, QStringLiteral("main"));
    }

    // A large value read back from a file that changed since it was indexed is read from the
    // file as it is now, never from the old places in the new text.
    void storedPeersComeFromTheScenarioAsItIsWhenRead()
    {
        QVERIFY(writeScenario(largeScenario(QStringLiteral("renamed-host"), 1500)));
        auto *loads = _main->record(QStringLiteral("load_recent_peers"));
        QCoro::waitFor(_main->core().mainLoadRecentPeers());
        QTRY_COMPARE(loads->size(), 1);
        const QJsonArray peers = QJsonDocument::fromJson(loads->first().value(QStringLiteral("peers")).toString().toUtf8()).array();
        QCOMPARE(peers.size(), 1500);
        for (int i : {0, 1, 749, 1499}) {
            const QJsonObject p = peers.at(i).toObject();
            QCOMPARE(p.value(QStringLiteral("id")).toString(), QString::number(400000000 + i));
            QCOMPARE(p.value(QStringLiteral("hostname")).toString(), QStringLiteral("renamed-host-%1").arg(i));
            QCOMPARE(p.value(QStringLiteral("username")).toString(), QStringLiteral("user%1").arg(i));
        }
        // The online states come from the same text.
        auto *answers = _main->record(QStringLiteral("callback_query_onlines"));
        QCoro::waitFor(_main->core().queryOnlines(
            {QStringLiteral("400000000"), QStringLiteral("400000001"), QStringLiteral("400001497"), QStringLiteral("400001500")}));
        QTRY_COMPARE(answers->size(), 1);
        QCOMPARE(answers->first().value(QStringLiteral("onlines")).toString(), QStringLiteral("400000000,400001497"));
        QCOMPARE(answers->first().value(QStringLiteral("offlines")).toString(), QStringLiteral("400000001,400001500"));
    }

    // A window's first turn read and scanned the whole scenario, twelve megabytes with a
    // hundred thousand stored peers. The index of a large scenario is now kept for the starts
    // after (another process here) while the file stays the same one; a scenario replaced, even
    // by one of the same size, or an index that cannot be read, is indexed anew.
    void aLargeScenariosIndexServesTheStartsAfter()
    {
        const auto scenario = [](const QString &mark) {
            QJsonArray recent;
            for (int i = 0; i < 12000; ++i)
                recent.append(QJsonObject{{QStringLiteral("id"), QString::number(500000000 + i)},
                                          {QStringLiteral("hostname"), QStringLiteral("indexed-host-%1").arg(i)}});
            return QJsonDocument(QJsonObject{{QStringLiteral("builtin_options"), QJsonObject{{QStringLiteral("probe-mark"), mark}}},
                                             {QStringLiteral("peers"), QJsonObject{{QStringLiteral("recent"), recent}}}})
                .toJson();
        };
        const QString index = coreDataDir() + QStringLiteral("/scenario-index");
        const QByteArray first = scenario(QStringLiteral("first"));
        QCOMPARE_GT(first.size(), 1024 * 1024);
        QVERIFY(writeScenario(first));
        const QString earlier = QStringLiteral("was indexed at an earlier start");
        const auto probe = [&] {
            const QStringList lines =
                runProbe({QStringLiteral("main"), QStringLiteral("builtin"), QStringLiteral("probe-mark"), QStringLiteral("core-log")});
            const bool fromIndex = std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(earlier); });
            return std::pair<QString, bool>(lines.value(0), fromIndex);
        };
        // The first start after the change indexes the file, the next one takes that index.
        QCOMPARE(probe(), (std::pair<QString, bool>(QStringLiteral("value=first"), false)));
        QVERIFY(QFile::exists(index));
        QCOMPARE(probe(), (std::pair<QString, bool>(QStringLiteral("value=first"), true)));

        const QByteArray second = scenario(QStringLiteral("secnd"));
        QCOMPARE(second.size(), first.size());
        QVERIFY(writeScenario(second));
        QCOMPARE(probe(), (std::pair<QString, bool>(QStringLiteral("value=secnd"), false)));
        QCOMPARE(probe(), (std::pair<QString, bool>(QStringLiteral("value=secnd"), true)));

        for (const QByteArray &broken : {QByteArray("not an index"), QByteArray()}) {
            QSaveFile file(index);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(broken);
            QVERIFY(file.commit());
            QCOMPARE(probe(), (std::pair<QString, bool>(QStringLiteral("value=secnd"), false)));
        }
        QCOMPARE(probe(), (std::pair<QString, bool>(QStringLiteral("value=secnd"), true)));
    }

    // A peer file that is not JSON is set aside whole and the lists read as empty; a change
    // then starts a new file, and the old one is still there to be looked at.
    void aBrokenPeerFileIsSetAsideNotReadAsPeers()
    {
        const QString path = coreDataDir() + QStringLiteral("/peers.json");
        const QByteArray broken = "{\"recent\": [\"400000000\", \"peers\": {";
        {
            QSaveFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(broken);
            QVERIFY(file.commit());
        }
        auto *loads = _main->record(QStringLiteral("load_recent_peers"));
        QCoro::waitFor(_main->core().mainLoadRecentPeers());
        QTRY_COMPARE(loads->size(), 1);
        QCOMPARE(loads->first().value(QStringLiteral("peers")).toString(), QStringLiteral("[]"));
        const QStringList aside = QDir(coreDataDir()).entryList({QStringLiteral("peers.json.corrupt-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(QDir(coreDataDir()).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), broken);
        QCoro::waitFor(_main->core().mainStoreFav({QStringLiteral("400000007")}));
        QCOMPARE(QCoro::waitFor(_main->core().mainGetFav()), QStringList{QStringLiteral("400000007")});
    }
};

TESSAVON_TEST_ENTRY(LargeScenarioTest)
{
    if (!writeScenario(largeScenario(QStringLiteral("host"), 1000)))
        return 1;
    prepareTestEnvironment(scenarioPath());
    QApplication app(argc, argv);
    LargeScenarioTest tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "large_scenario_test.moc"
