// A pull after a start with the device-group cache: its result is exactly what the pull alone
// gives, and a device the server lists unchanged keeps the record the cache gave it.
#include "support/ab_server_fixture.h"
#include "support/printable.h"
#include "support/test_support.h"

#include "models/account/group_model.h"
#include "base/background_work.h"
#include "base/task.h"

#include <QCoreApplication>
#include <algorithm>
#include <functional>

using namespace ab_read_test;

// A change of the server's data between the two starts.
using DataChange = std::function<QJsonObject(QJsonObject)>;
// QTest data columns hold meta types; this lets addColumn and QFETCH carry a function.
Q_DECLARE_METATYPE(DataChange)

namespace {

// The index fixes every field, so a device made again from the same index is identical. Index 4
// gives id 800000004, user demo, group Office and windows; index 3 gives alice, Lab and linux.
QJsonObject serverDevice(int i)
{
    return {{"id", QString::number(800000000 + i)},
            {"user_name", i % 2 ? "alice" : "demo"},
            {"device_group_name", i % 3 ? "Office" : "Lab"},
            {"note", QStringLiteral("rack %1").arg(i)},
            {"info",
             QJsonObject{{"os", i % 4 ? "linux / Debian 12" : "windows / 11"}, {"username", "op"}, {"device_name", QStringLiteral("d-%1").arg(i)}}}};
}

// 250 devices: three pages.
QJsonArray serverDevices()
{
    QJsonArray list;
    for (int i = 0; i < 250; ++i)
        list.append(serverDevice(i));
    return list;
}

// Sets the two group names that serverDevice uses, so each device's group is also in the list of
// groups.
QJsonObject withServerDevices(QJsonObject data, const QJsonArray &list)
{
    data.insert("devices", list);
    data.insert("device_groups", QJsonArray{QJsonObject{{"name", "Office"}}, QJsonObject{{"name", "Lab"}}});
    return data;
}

// Two windows hold separate record objects, so their lists are compared by the JSON of the
// records, in order, and not by pointer.
QList<QJsonObject> recordForms(const PeerList &list)
{
    QList<QJsonObject> out;
    for (const PeerPtr &p : list)
        out << p->toJson();
    return out;
}

QStringList itemNames(const auto &list)
{
    QStringList out;
    for (const auto &item : list)
        out << item.name;
    return out;
}

// A window started again on the same core: its group model, signed in as demo.
struct WindowRestart {
    // Each instance has a window context of its own, with its own models, over the shared test
    // services. That is how a cache written through one window can be loaded by another.
    std::unique_ptr<WindowContext> window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
    WindowRestart()
    {
        awaitTask(window->coreBridge().init(QStringLiteral("main")));
        AccountModels::of(*window).user().userName.setValue(QStringLiteral("demo"));
    }
    GroupModel &group() { return AccountModels::of(*window).group(); }
};

} // namespace

// Both tests follow one course: the fixture's window pulls the list, the test waits until the core
// holds the cache, the server's data is changed, and a WindowRestart loads the cache and pulls
// again. The order matters, since the cached list must be the one from before the change.
class GroupPullMergeTest : public QObject, AbServerFixture {
    Q_OBJECT

private slots:
    void initTestCase() { setUpWindow(); }
    void init() { startServer(); }
    void cleanup()
    {
        // A rule with "times" 0 is not used up by requests, so it has to be removed before the
        // next row.
        _server->clearFaults();
        stopServer();
    }
    void cleanupTestCase() { tearDownWindow(); }

    void aCachedStartEndsWithThePulledLists_data()
    {
        using Change = DataChange;
        QTest::addColumn<Change>("change");
        // Turns an edit of the device array into a change of the whole data. The array taken out
        // of the object is a copy and must be inserted again. The edit is captured by value
        // because the returned function outlives this call.
        const auto devicesChanged = [](std::function<void(QJsonArray &)> edit) -> Change {
            return [edit](QJsonObject data) {
                QJsonArray list = data.value("devices").toArray();
                edit(list);
                data.insert("devices", list);
                return data;
            };
        };
        QTest::newRow("unchanged") << Change([](QJsonObject data) { return data; });
        QTest::newRow("devices added") << devicesChanged([](QJsonArray &list) {
            // The insertion moves the devices from index 40 on by one place, across the page
            // borders. With the 29 appended ones the list grows to 280.
            list.insert(40, serverDevice(1000));
            for (int i = 1001; i < 1030; ++i)
                list.append(serverDevice(i));
        });
        QTest::newRow("devices removed") << devicesChanged([](QJsonArray &list) {
            // Each removal moves the next device to index 10, so the fifty removals take the
            // original devices 10 to 59. With the last one gone too, 199 remain.
            for (int i = 0; i < 50; ++i)
                list.removeAt(10);
            list.removeLast();
        });
        QTest::newRow("devices changed") << devicesChanged([](QJsonArray &list) {
            QJsonObject a = list.at(5).toObject();
            QJsonObject info = a.value("info").toObject();
            // The name lies in the nested "info" object, and toObject() gives copies, so the
            // change is written back at each level: info into the device, the device into the
            // list.
            info.insert("device_name", "renamed");
            a.insert("info", info);
            list.replace(5, a);
            QJsonObject b = list.at(120).toObject();
            b.insert("user_name", "demo2");
            list.replace(120, b);
            QJsonObject c = list.at(200).toObject();
            info = c.value("info").toObject();
            info.insert("os", "macos / 14");
            c.insert("info", info);
            list.replace(200, c);
            // Only what the records do not keep.
            QJsonObject d = list.at(201).toObject();
            d.insert("note", "moved");
            list.replace(201, d);
        });
        QTest::newRow("devices reordered") << devicesChanged([](QJsonArray &list) {
            QJsonArray reversed;
            for (const QJsonValue &v : list)
                reversed.prepend(v);
            list = reversed;
        });
        QTest::newRow("a device listed twice") << devicesChanged([](QJsonArray &list) {
            // The same id comes twice with different groups, then device 8 comes twice unchanged.
            // The test does not fix how a repeated id is settled; the plain pull decides what is
            // right.
            QJsonObject again = list.at(7).toObject();
            again.insert("device_group_name", "Elsewhere");
            list.append(again);
            list.append(list.at(8));
        });
        QTest::newRow("a group renamed") << Change([](QJsonObject data) {
            data.insert("device_groups", QJsonArray{QJsonObject{{"name", "Office"}}, QJsonObject{{"name", "Lab 2"}}});
            QJsonArray list = data.value("devices").toArray();
            for (qsizetype i = 0; i < list.size(); ++i) {
                QJsonObject d = list.at(i).toObject();
                // Devices with an index divisible by 3 are in Lab: 84 of the 250. They change
                // along with the group list, while the other 166 stay as cached.
                if (d.value("device_group_name") == QJsonValue("Lab")) {
                    d.insert("device_group_name", "Lab 2");
                    list.replace(i, d);
                }
            }
            data.insert("devices", list);
            return data;
        });
        QTest::newRow("every device gone") << devicesChanged([](QJsonArray &list) { list = QJsonArray(); });
    }
    void aCachedStartEndsWithThePulledLists()
    {
        QFETCH(DataChange, change);
        _server->putData(withServerDevices(serverData(false), serverDevices()));
        loginAs();
        awaitTask(models().group().pull(true));
        QCOMPARE(models().group().peers.size(), 250);
        // The cache may reach the core after the pull has returned, so this polls for the name of
        // the last device. Without the wait the next window could load an older cache or none.
        QTRY_VERIFY(awaitTask(core().mainLoadGroup()).contains(QStringLiteral("d-249")));
        _server->putData(change(_server->data()));

        WindowRestart cached;
        awaitTask(cached.group().loadCache());
        // Copied before the pull replaces the model's list, so that the cache's records are still
        // at hand for the comparison below.
        const PeerList fromCache = cached.group().peers;
        QCOMPARE(fromCache.size(), 250);
        awaitTask(cached.group().pull(true));
        QVERIFY(cached.group().groupLoadError.value().isEmpty());

        // The reference: this window never loads the cache, so its lists come from the pull alone.
        WindowRestart plain;
        awaitTask(plain.group().pull(true));
        QVERIFY(plain.group().groupLoadError.value().isEmpty());

        // The lists are the pull's: order, fields, devices gone.
        QCOMPARE(recordForms(cached.group().peers), recordForms(plain.group().peers));
        QCOMPARE(itemNames(cached.group().deviceGroups), itemNames(plain.group().deviceGroups));
        QCOMPARE(itemNames(cached.group().users), itemNames(plain.group().users));
        // A device listed as the cache had it keeps the cache's record; any other is new.
        int kept = 0;
        for (const PeerPtr &p : std::as_const(cached.group().peers)) {
            // Looked up by id and not by position, since rows add, remove and reorder devices.
            const auto was = std::find_if(fromCache.cbegin(), fromCache.cend(), [&p](const PeerPtr &c) { return c->id == p->id; });
            const bool same = was != fromCache.cend() && (*was)->toJson() == p->toJson();
            // Holds in both directions: an unchanged device must be the cached object itself, and
            // a changed one must not be. The test against cend() comes first because the end
            // iterator must not be dereferenced.
            QCOMPARE(was != fromCache.cend() && p == *was, same);
            kept += same;
        }
        // Keeps the loop from passing without one kept record. Only a list shorter than 250 may
        // keep none, as when every device is gone.
        QVERIFY(kept > 0 || cached.group().peers.size() < 250);
        // Lets the background work finish and its queued events run while both windows still
        // exist; they are destroyed when the function returns.
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCoreApplication::processEvents();
    }

    // A pull that fails - at its first page of devices or after it, by an error or by an answer
    // that is not a page of the list - keeps the cached cards as they were (the very records),
    // says so, and leaves the cache as it was.
    void aPullFailingMidwayKeepsTheCache_data()
    {
        QTest::addColumn<int>("goodPages");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("said");
        QTest::newRow("an error after the first page") << 1 << 500 << QStringLiteral("{\"error\":\"down\"}") << QStringLiteral("down");
        // The answer is valid JSON with status 200, so the pull can only fail on the absent total.
        QTest::newRow("no total after the first page") << 1 << 200 << QStringLiteral("{\"data\":[]}") << QStringLiteral("\"total\"");
        QTest::newRow("no total in the first page") << 0 << 200 << QStringLiteral("{}") << QStringLiteral("\"total\"");
    }
    void aPullFailingMidwayKeepsTheCache()
    {
        QFETCH(int, goodPages);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, said);
        _server->putData(withServerDevices(serverData(false), serverDevices()));
        loginAs();
        awaitTask(models().group().pull(true));
        QTRY_VERIFY(awaitTask(core().mainLoadGroup()).contains(QStringLiteral("d-249")));
        const QString cacheBefore = awaitTask(core().mainLoadGroup());
        QJsonObject data = _server->data();
        QJsonArray list = data.value("devices").toArray();
        // The server's list now differs from the cache within the first page. If that page were
        // applied before the later failure, the missing device 3 would show it.
        list.removeAt(3);
        list.append(serverDevice(2000));
        data.insert("devices", list);
        _server->putData(data);

        WindowRestart cached;
        awaitTask(cached.group().loadCache());
        const PeerList fromCache = cached.group().peers;
        QCOMPARE(fromCache.size(), 250);
        // The good pages go through; every later one fails.
        _server->clearRequests();
        // The delaying rule comes first and is used up after goodPages requests, then the failing
        // one applies. With 0 good pages it is left out, because "times" 0 means without end.
        if (goodPages > 0)
            _server->fault({{"path", "/api/peers"}, {"delay_ms", 1}, {"times", goodPages}});
        _server->fault({{"path", "/api/peers"}, {"status", status}, {"body", body}, {"times", 0}});
        awaitTask(cached.group().pull(true));
        QVERIFY2(cached.group().groupLoadError.value().contains(said), qPrintable(cached.group().groupLoadError.value()));
        // The pull stops at its first bad page and does not ask again: one good page makes 2
        // requests, none makes 1.
        QCOMPARE(_server->requestsTo("/api/peers").size(), goodPages + 1);
        QCOMPARE(cached.group().peers, fromCache);
        // Waits before the cache is read again, so that a write still under way could not land
        // after the comparison and go unnoticed.
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCoreApplication::processEvents();
        QCOMPARE(awaitTask(core().mainLoadGroup()), cacheBefore);
    }
};

TESSAVON_TEST_MAIN(GroupPullMergeTest)
#include "group_pull_merge_test.moc"
