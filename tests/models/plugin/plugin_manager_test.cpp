/*
 * Feeds the plugin manager JSON events and checks the plugin list they leave behind. A plugin_list
 * text replaces the whole list, while plugin_install and plugin_uninstall act on a record already
 * in it, looked up by id. Decoding failures are read from the captured log, and signals are
 * counted apart for the manager and for a single plugin. Each test makes its own manager, so no
 * state passes between them.
 */
#include "support/test_support.h"

#include "models/plugin/plugin_manager.h"

#include <QSignalSpy>

namespace {

// Here id fills both the id and, after an N, the name. An empty installed text means not
// installed, and version is the one on offer. The three values go in with a single arg call, so a
// percent sign in one of them is not replaced again.
QString record(const QString &id, const QString &installed, const QString &version = QStringLiteral("1.1"))
{
    return QStringLiteral(R"({"source":{"name":"default"},"meta":{"id":"%1","name":"N%1","version":"%3","author":"a"},"installed_version":"%2"})")
        .arg(id, installed, version);
}

QStringList ids(const PluginManager &m)
{
    QStringList out;
    for (const PluginInfo *p : m.plugins())
        out << p->meta.id;
    return out;
}

QJsonObject listEvent(const QString &list)
{
    return QJsonObject{{"name", "plugin_manager"}, {"plugin_list", list}};
}

} // namespace

class PluginManagerTest : public QObject {
    Q_OBJECT
private slots:
    void listIsDecodedAndSortedInstalledFirst_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("logsFailure");
        QTest::newRow("empty") << "[]" << QStringList{} << false;
        // Sorting must be stable: B and D move ahead of A and C, and each pair keeps the order it
        // had in the text.
        QTest::newRow("installed first, order kept")
            << u'[' + record("A", "") + u',' + record("B", "1") + u',' + record("C", "") + u',' + record("D", "1") + u']'
            << QStringList{"B", "D", "A", "C"} << false;
        QTest::newRow("record without meta is skipped")
            << u'[' + record("A", "") + QStringLiteral(R"(,{"source":{"name":"s"},"installed_version":""},)") + record("C", "") + u']'
            << QStringList{"A", "C"} << false;
        // A wrong type is harsher than a missing meta: reading ends at B, so C is lost as well, A
        // stays, and the failure is logged. In the row above, C is still read.
        QTest::newRow("numeric version stops the list")
            << u'[' + record("A", "") +
                   QStringLiteral(R"(,{"source":{"name":"s"},"meta":{"id":"B","name":"b","version":2,"author":"a"},"installed_version":""},)") +
                   record("C", "") + u']'
            << QStringList{"A"} << true;
        QTest::newRow("not a list") << "{}" << QStringList{} << true;
        QTest::newRow("bad json") << "[" << QStringList{} << true;
    }
    void listIsDecodedAndSortedInstalledFirst()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, expected);
        QFETCH(bool, logsFailure);
        LogCapture log;
        PluginManager m;
        // Starts with one record, so a list that fails to decode is seen to clear the old content
        // instead of leaving it.
        m.handleEvent(listEvent(u'[' + record("old", "1") + u']'));
        QSignalSpy changed(&m, &PluginManager::changed);
        m.handleEvent(listEvent(list));
        QCOMPARE(ids(m), expected);
        // One signal in each row, also when decoding fails, because the old list is gone by then.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(log.contains("Failed to decode "), logsFailure);
    }

    void installProgressMarksInstalledOnFinish()
    {
        PluginManager m;
        m.handleEvent(listEvent(u'[' + record("B", "1") + u',' + record("A", "") + u']'));
        PluginInfo *a = m.getPlugin("A");
        QSignalSpy pluginSpy(a, &PluginInfo::changed);
        QSignalSpy managerSpy(&m, &PluginManager::changed);
        m.handleEvent(QJsonObject{{"plugin_install", "Downloading 30%"}, {"id", "A"}});
        QVERIFY(!a->installed());
        // Progress is announced twice over: by the plugin itself and by the manager that holds it.
        QCOMPARE(pluginSpy.size(), 1);
        QCOMPARE(managerSpy.size(), 1);
        m.handleEvent(QJsonObject{{"plugin_install", "finished"}, {"id", "A"}});
        QVERIFY(a->installed());
        // The finish event names no version; the installed version becomes the one on offer in the
        // record, 1.1.
        QCOMPARE(a->installedVersion, QStringLiteral("1.1"));
        QCOMPARE(ids(m), (QStringList{"B", "A"}));
    }

    void uninstallNeedsTheEmptyText()
    {
        PluginManager m;
        m.handleEvent(listEvent(u'[' + record("A", "1.1") + u']'));
        PluginInfo *a = m.getPlugin("A");
        // The word that completes an install has no such effect here: the plugin counts as removed
        // once the text is empty.
        m.handleEvent(QJsonObject{{"plugin_uninstall", "finished"}, {"id", "A"}});
        QVERIFY(a->installed());
        m.handleEvent(QJsonObject{{"plugin_uninstall", ""}, {"id", "A"}});
        QVERIFY(!a->installed());
    }

    void failedInstallLeavesThePluginUninstalled()
    {
        LogCapture log;
        PluginManager m;
        m.handleEvent(listEvent(u'[' + record("A", "") + u']'));
        // A failure text is written to the log and the installed version stays empty, so the
        // plugin can still be installed later.
        m.handleEvent(QJsonObject{{"plugin_install", "Failed: bad package"}, {"id", "A"}});
        QVERIFY(!m.getPlugin("A")->installed());
        QVERIFY(log.contains("Plugin 'A' install msg Failed: bad package"));
    }

    void progressOfAnUnknownPluginOnlyLogs()
    {
        PluginManager m;
        QSignalSpy changed(&m, &PluginManager::changed);
        // No list was loaded, so there is no record to update and no signal may follow.
        m.handleEvent(QJsonObject{{"plugin_install", ""}, {"id", "nobody"}});
        QCOMPARE(changed.size(), 0);
    }

    void needUpdate_data()
    {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("needUpdate");
        // The version on offer is the default of record, 1.1. An empty installed version differs
        // from it too, but a plugin that is not installed has nothing to update.
        QTest::newRow("older") << "1.0" << true;
        QTest::newRow("same") << "1.1" << false;
        QTest::newRow("not installed") << "" << false;
    }
    void needUpdate()
    {
        QFETCH(QString, installed);
        QFETCH(bool, needUpdate);
        PluginManager m;
        m.handleEvent(listEvent(u'[' + record("A", installed) + u']'));
        QCOMPARE(m.getPlugin("A")->needUpdate(), needUpdate);
    }

    void eventWithoutIdIsLogged()
    {
        LogCapture log;
        PluginManager m;
        // The missing id is caught inside handleEvent and ends up in the log, whereas a
        // plugin_list that is no text is thrown to the caller.
        m.handleEvent(QJsonObject{{"name", "plugin_manager"}, {"plugin_install", "x"}});
        QVERIFY(log.contains("Failed to handle manager event: "));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, m.handleEvent(QJsonObject{{"plugin_list", 3}}));
    }
};

// Nothing here needs a window, so the tests run with a plain core application.
QTEST_GUILESS_MAIN(PluginManagerTest)
#include "plugin_manager_test.moc"
