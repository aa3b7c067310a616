/*
 * Checks how a folder listing is parsed from JSON, sorted and given paths, and how a selection
 * treats drives and duplicates. Parsing and sorting are driven by data tables, the rest by small
 * lists built in place. Sort results are compared by name alone, so the names within each list
 * must differ for an order to be told apart.
 */
#include "support/test_support.h"

#include "models/file_directory.h"

#include <QJsonArray>

namespace {
// The path is always under /d/, whatever the type.
Entry entry(const QString &name, int type, qint64 size = 0, qint64 time = 0)
{
    Entry e;
    e.name = name;
    e.entryType = type;
    e.size = size;
    e.modifiedTime = time;
    e.path = QStringLiteral("/d/") + name;
    return e;
}
QStringList names(const QList<Entry> &list)
{
    QStringList out;
    for (const Entry &e : list)
        out << e.name;
    return out;
}
} // namespace

// Listing records, their parsing and their orders, and the selection's rules.
class FileDirectoryTest : public QObject {
    Q_OBJECT
private slots:
    void parsing_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("entries"); // -1: refused as a whole
        QTest::newRow("empty list") << R"({"id":0,"path":"/x","entries":[]})" << 0;
        QTest::newRow("one entry") << R"({"id":3,"path":"/x","entries":[{"entry_type":4,"modified_time":1,"name":"a","size":2}]})" << 1;
        QTest::newRow("no entries key") << R"({"id":0,"path":"/x"})" << -1;
        QTest::newRow("entry without size") << R"({"id":0,"path":"/x","entries":[{"entry_type":4,"modified_time":1,"name":"a"}]})" << -1;
        QTest::newRow("name not a text") << R"({"id":0,"path":"/x","entries":[{"entry_type":4,"modified_time":1,"name":5,"size":1}]})" << -1;
        QTest::newRow("no id") << R"({"path":"/x","entries":[]})" << -1;
        QTest::newRow("not json") << "nope" << -1;
    }
    void parsing()
    {
        QFETCH(QString, json);
        QFETCH(int, entries);
        // A negative count stands for refusal: one bad entry or missing key must throw for the
        // whole listing, not yield a shorter one.
        if (entries < 0) {
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FileDirectory::fromJsonText(json));
            return;
        }
        QCOMPARE(FileDirectory::fromJsonText(json).entries.size(), entries);
    }

    void sorting_data()
    {
        QTest::addColumn<int>("sortBy");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");
        // Folders a, B; a drive C:; files: c.zip (10), d.TXT (30), e (20, no dot).
        QTest::newRow("name ascending") << int(SortBy::name) << true << QStringList{"a", "B", "C:", "c.zip", "d.TXT", "e"};
        // Descending turns the order round inside each group but not the groups: C:, B, a come
        // first, then e, d.TXT, c.zip.
        QTest::newRow("name descending keeps folders first") << int(SortBy::name) << false << QStringList{"C:", "B", "a", "e", "d.TXT", "c.zip"};
        // The files compare by the keys e, txt and zip; e has no dot, so its whole name serves as
        // the key.
        QTest::newRow("type: txt before zip, no dot by whole name") << int(SortBy::type) << true << QStringList{"a", "B", "C:", "e", "d.TXT", "c.zip"};
        QTest::newRow("size: largest file first") << int(SortBy::size) << true << QStringList{"a", "B", "C:", "d.TXT", "e", "c.zip"};
        // Folders and files mix here, by time alone: e 60, a 50, c.zip 40, B 30, d.TXT 20, C: 0.
        QTest::newRow("modified ascending is newest first") << int(SortBy::modified) << true << QStringList{"e", "a", "c.zip", "B", "d.TXT", "C:"};
        QTest::newRow("modified descending is oldest first") << int(SortBy::modified) << false << QStringList{"C:", "d.TXT", "B", "c.zip", "a", "e"};
    }
    void sorting()
    {
        QFETCH(int, sortBy);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        // Given in none of the expected orders, so a sort that did nothing would fail every row.
        const QList<Entry> list{entry("d.TXT", 4, 30, 20), entry("B", 1, 0, 30), entry("c.zip", 4, 10, 40), entry("C:", 3, 0, 0),
                                entry("a", 1, 0, 50), entry("e", 4, 20, 60)};
        QCOMPARE(names(sortList(list, SortBy(sortBy), ascending)), expected);
    }

    // Drives have no size or extension to compare, so all three orders fall back to the name
    // without regard to case, which puts c: before D:.
    void aDriveListKeepsEveryDrive()
    {
        const QList<Entry> drives{entry("D:", 3), entry("c:", 3), entry("E:", 3)};
        for (SortBy s : {SortBy::name, SortBy::type, SortBy::size})
            QCOMPARE(names(sortList(drives, s, true)), (QStringList{"c:", "D:", "E:"}));
    }

    void formatJoinsByTheSidesRules()
    {
        // The raw string keeps both backslashes, and JSON reads them as one, so the path is
        // C:\data.
        FileDirectory d = FileDirectory::fromJsonText(
            R"({"id":0,"path":"C:\\data","entries":[{"entry_type":4,"modified_time":1,"name":"b","size":1},{"entry_type":1,"modified_time":1,"name":"a","size":0}]})");
        // Sorts as well as joins: the folder a, listed second, must come out first, with a
        // backslash in its path.
        d.format(true, SortBy::name);
        QCOMPARE(d.entries.at(0).path, QStringLiteral("C:\\data\\a"));
        QCOMPARE(d.entries.at(1).path, QStringLiteral("C:\\data\\b"));
    }

    // Adding a drive by itself is ignored and adding the same entry twice keeps one. Selecting all
    // does take drives in, but the selection then reports itself as not valid.
    void selection()
    {
        SelectedItems s(true);
        s.add(entry("C:", 3));
        QVERIFY(s.items().isEmpty());
        const Entry a = entry("a", 4);
        s.add(a);
        s.add(a);
        QCOMPARE(s.items().size(), 1);
        QVERIFY(s.valid());
        s.selectAll({entry("C:", 3), entry("D:", 3)});
        QCOMPARE(s.items().size(), 2);
        QVERIFY(!s.valid());
    }
};

QTEST_GUILESS_MAIN(FileDirectoryTest)
#include "file_directory_test.moc"
