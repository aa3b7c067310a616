/*
 * Checks the parsing, sorting and path building of folder listings, and the selection's rules, on
 * small lists and on ones long enough to take the threaded paths. Two tests compare against a
 * second, simpler way to the same result: sorted lists against a plain comparison function, and
 * the direct text scan against Qt's JSON parser. The long inputs are computed from the entry's
 * index, so each run sees the same data. A change to the sort or the scan has to keep agreeing
 * with these plain versions.
 */
#include "support/test_support.h"

#include "models/files/file_directory.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// The path starts with /d/, which lets a later test tell paths made anew from those an entry came
// with.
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
// A listing of the core's form long enough to be read in several parts: names that hold the
// border of two entries inside their (escaped) text, and `odd` as the text of entry `oddAt`
// (a whole entry object) when given.
QString longListing(int count, const QString &separator = QStringLiteral(","), int oddAt = -1, const QString &odd = {})
{
    QString text = QStringLiteral("{\"id\":0,\"path\":\"/big\",\"entries\":[");
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += separator;
        // The odd text replaces the entry at this index and is put in as it stands, so it must be
        // a complete JSON object. The separator has already been added.
        if (i == oddAt) {
            text += odd;
            continue;
        }
        // Every 97th name, starting with entry 0, reads x},{"entry_type":4 0 once unescaped. Code
        // that looks for },{ to find where an entry ends would cut inside this name.
        const QString name = i % 97 == 0 ? QStringLiteral("x},{\\\"entry_type\\\":4 %1").arg(i) : QStringLiteral("file entry %1.txt").arg(i);
        // The name goes in before the size, so a name holding a percent sign and a digit could be
        // altered by the last arg call; the names built here hold none. Entry 10 becomes a folder
        // (type 1) of size 70, entry 11 a type 4 entry of size 77.
        text += QStringLiteral("{\"entry_type\":%1,\"modified_time\":%2,\"name\":\"%3\",\"size\":%4}")
                    .arg(i % 10 ? 4 : 1)
                    .arg(1700000000 + i)
                    .arg(name)
                    .arg(i * 7);
    }
    return text + QStringLiteral("]}");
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
        QTest::newRow("empty list") << "{\"id\":0,\"path\":\"/x\",\"entries\":[]}" << 0;
        QTest::newRow("one entry") << "{\"id\":3,\"path\":\"/x\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":\"a\",\"size\":2}]}" << 1;
        QTest::newRow("no entries key") << "{\"id\":0,\"path\":\"/x\"}" << -1;
        QTest::newRow("entry without size") << "{\"id\":0,\"path\":\"/x\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":\"a\"}]}" << -1;
        QTest::newRow("name not a text") << "{\"id\":0,\"path\":\"/x\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":5,\"size\":1}]}"
                                         << -1;
        QTest::newRow("no id") << "{\"path\":\"/x\",\"entries\":[]}" << -1;
        QTest::newRow("not json") << "nope" << -1;
    }
    void parsing()
    {
        QFETCH(QString, json);
        QFETCH(int, entries);
        // A negative count marks a text that must be refused with an exception, with no partial
        // result.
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
        QTest::newRow("name descending keeps folders first") << int(SortBy::name) << false << QStringList{"C:", "B", "a", "e", "d.TXT", "c.zip"};
        // The keys of the three files are e, txt and zip, the case of TXT being ignored.
        QTest::newRow("type: txt before zip, no dot by whole name")
            << int(SortBy::type) << true << QStringList{"a", "B", "C:", "e", "d.TXT", "c.zip"};
        QTest::newRow("size: largest file first") << int(SortBy::size) << true << QStringList{"a", "B", "C:", "d.TXT", "e", "c.zip"};
        // Types play no part in this order, so folders and files are mixed: the times run 60, 50,
        // 40, 30, 20, 0.
        QTest::newRow("modified ascending is newest first") << int(SortBy::modified) << true << QStringList{"e", "a", "c.zip", "B", "d.TXT", "C:"};
        QTest::newRow("modified descending is oldest first") << int(SortBy::modified) << false << QStringList{"C:", "d.TXT", "B", "c.zip", "a", "e"};
    }
    void sorting()
    {
        QFETCH(int, sortBy);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);
        const QList<Entry> list{entry("d.TXT", 4, 30, 20), entry("B", 1, 0, 30), entry("c.zip", 4, 10, 40),
                                entry("C:", 3, 0, 0),      entry("a", 1, 0, 50), entry("e", 4, 20, 60)};
        QCOMPARE(names(sortList(list, SortBy(sortBy), ascending)), expected);
    }

    // A long listing with names that share long beginnings, differ only in case, hold
    // letters beyond ASCII or no dot: every order keeps its rule against keys made the plain
    // way (lower-cased names compared as texts), with nothing lost or doubled, and the list
    // that is taken over comes out the same as the copied one.
    void aLongListingKeepsEachOrderRule_data()
    {
        QTest::addColumn<int>("sortBy");
        QTest::addColumn<bool>("ascending");
        // Makes eight rows, each of the four orders in both directions.
        for (SortBy by : {SortBy::name, SortBy::type, SortBy::size, SortBy::modified})
            for (bool ascending : {true, false})
                QTest::newRow(qPrintable(sortByToString(by) + (ascending ? " ascending" : " descending"))) << int(by) << ascending;
    }
    void aLongListingKeepsEachOrderRule()
    {
        QFETCH(int, sortBy);
        QFETCH(bool, ascending);
        const SortBy by = SortBy(sortBy);
        const QStringList stems{"file", "File", "FILE", "fil", "\u00c4rger", "\u00e4rger", "stra\u00dfe", "\u03a9mega", "\U0001F600x", "a", "", "z"};
        const QStringList tails{".txt", ".TXT", ".tar.gz", "", ".", ".\u00e9"};
        QList<Entry> list;
        for (int i = 0; i < 24000; ++i) {
            // The first rule that fits wins: 13 gives type 5, 97 gives type 3, but 143, which is
            // 11 times 13, gives type 1. Types up to 3 sort with the folders, 4 and 5 as files.
            const int type = i % 11 == 0 ? 1 : i % 97 == 0 ? 3 : i % 13 == 0 ? 5 : 4;
            // Index 1 gives File2919.txt. Names can repeat: 0 and 15000 both give file0.txt, the
            // first a folder and the second a file.
            const QString name = stems[i % stems.size()] + QString::number((i * 7919) % 5000) + tails[(i / 7) % tails.size()];
            // The product is taken in 64 bits because 23999 times 104729 is about 2.5 billion,
            // more than an int holds. The times take only 700 values, so many entries tie when
            // sorted by modification.
            list.append(entry(name, type, int(qint64(i) * 104729 % 5000), (i * 31) % 700));
        }
        // For the type order, a file's key is what follows its last dot: a12.tar.gz gives gz, and
        // a name ending in a dot gives an empty key. Folders, drives and names without a dot use
        // the whole lower-cased name.
        const auto textKey = [by](const Entry &e) {
            const QString lower = e.name.toLower();
            const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
            return by == SortBy::type && e.entryType > 3 && dot >= 0 ? lower.mid(dot + 1) : lower;
        };
        // <0, 0, >0 as a comes before, with or after b in the ascending order.
        const auto rank = [&](const Entry &a, const Entry &b) -> int {
            // Newest first, and decided before the folder test, since this order does not keep
            // folders apart.
            if (by == SortBy::modified)
                return a.modifiedTime == b.modifiedTime ? 0 : a.modifiedTime > b.modifiedTime ? -1 : 1;
            const bool fa = a.entryType <= 3, fb = b.entryType <= 3;
            if (fa != fb)
                return fa ? -1 : 1;
            // Sizes count only between two files; two folders go on to the name comparison below.
            if (by == SortBy::size && !fa)
                return a.size == b.size ? 0 : a.size > b.size ? -1 : 1;
            return textKey(a).compare(textKey(b));
        };
        const QList<Entry> copied = sortList(list, by, ascending);
        QCOMPARE(copied.size(), list.size());
        // Comparing neighbours is enough, because the rank is a consistent order: if no pair side
        // by side is wrong, no pair further apart is either.
        for (qsizetype i = 1; i < copied.size(); ++i) {
            const Entry &a = copied[i - 1], &b = copied[i];
            // True where the list passes from one group to the other. There the folder must come
            // first in both directions, so the check demands a negative rank even when descending.
            const bool foldersFirst = by != SortBy::modified && (a.entryType <= 3) != (b.entryType <= 3);
            const int r = rank(a, b);
            // Ties are allowed inside a group. Sorted by size descending, files of 10 and then 30
            // rank above 0, which is right for that direction.
            QVERIFY2(foldersFirst ? r < 0 : ascending ? r <= 0 : r >= 0, qPrintable(a.name + " / " + b.name));
        }
        // Sorting both name lists makes the comparison independent of order, and repeated names
        // are counted, so a lost or doubled entry shows up.
        QStringList before = names(list), after = names(copied);
        before.sort();
        after.sort();
        QCOMPARE(after, before);
        QList<Entry> taken = list;
        // Assigning a QList only shares its data. Detaching gives this one its own copy, so that
        // sortList receives a list nobody else holds.
        taken.detach();
        QCOMPARE(names(sortList(std::move(taken), by, ascending)), names(copied));
        // Arranged (paths made beside the sort on a listing this long): the same order, each
        // entry with its own path.
        FileDirectory dir;
        dir.path = QStringLiteral("/e");
        // The data is still shared with the source list here, so arranging must detach before it
        // writes new paths.
        dir.entries = list;
        dir.arrange(Arrangement{false, by, ascending});
        QCOMPARE(names(dir.entries), names(copied));
        // A path paired with the wrong entry would show here, as would an old one still starting
        // with /d/.
        for (const Entry &e : std::as_const(dir.entries))
            QCOMPARE(e.path, QStringLiteral("/e/") + e.name);
        QCOMPARE(list.first().path, QStringLiteral("/d/") + list.first().name); // the list it was copied from is untouched
    }

    // The direct reading of a listing gives what the JSON reading gives, and leaves every
    // other form to it: texts of the core's form (read directly) and of other forms (read
    // the JSON way, or refused the same way).
    void theDirectReadingMatchesTheJsonReading_data()
    {
        QTest::addColumn<QString>("text");
        // False means only that the direct scan hands the text back; the JSON way may still read
        // it or may refuse it.
        QTest::addColumn<bool>("direct");
        QTest::newRow("core form") << "{\"id\":0,\"path\":\"/home/"
                                      "demo\",\"entries\":[{\"entry_type\":4,\"modified_time\":1700000000,\"name\":\"a.txt\",\"size\":12},{\"entry_"
                                      "type\":1,\"modified_time\":0,\"name\":\"dir\",\"size\":0}]}"
                                   << true;
        QTest::newRow("no entries") << "{\"id\":3,\"path\":\"/\",\"entries\":[]}" << true;
        QTest::newRow("keys in another order, spaces") << " { \"entries\" : [ { \"size\" : 5 , \"name\" : \"x\" , \"modified_time\" : -1 , "
                                                          "\"entry_type\" : 5 } ] , \"path\" : \"C:\\\\Users\" , \"id\" : 0 } \n"
                                                       << true;
        QTest::newRow("escapes") << "{\"id\":0,\"path\":\"/a\\\"b\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":\"q\\\"s\\\\l\\/"
                                    "t\\tn\\nu\\u00e9\\u4e2d\",\"size\":1}]}"
                                 << true;
        QTest::newRow("not ASCII as it is")
            << QStringLiteral(
                   "{\"id\":0,\"path\":\"/"
                   "d\u00e9j\u00e0\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":\"\u6587\u4ef6\U0001F600.txt\",\"size\":1}]}")
            << true;
        QTest::newRow("surrogate pair escaped")
            << "{\"id\":0,\"path\":\"/\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":\"\\ud83d\\ude00\",\"size\":1}]}" << false;
        QTest::newRow("a fraction") << "{\"id\":0,\"path\":\"/\",\"entries\":[{\"entry_type\":4,\"modified_time\":1.0,\"name\":\"a\",\"size\":1}]}"
                                    << false;
        // This size lies above 2^53, which is 9007199254740992, the point from which a double no
        // longer holds every whole number.
        QTest::newRow("a huge size")
            << "{\"id\":0,\"path\":\"/\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":\"a\",\"size\":12345678901234567}]}" << false;
        QTest::newRow("another key")
            << "{\"id\":0,\"path\":\"/\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":\"a\",\"size\":1,\"mode\":7}]}" << false;
        QTest::newRow("a key twice") << "{\"id\":0,\"path\":\"/\",\"path\":\"/b\",\"entries\":[]}" << false;
        QTest::newRow("a key missing") << "{\"id\":0,\"entries\":[]}" << false;
        QTest::newRow("a name that is a number")
            << "{\"id\":0,\"path\":\"/\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":5,\"size\":1}]}" << false;
        QTest::newRow("cut short") << "{\"id\":0,\"path\":\"/\",\"entries\":[{\"entry_type\":4,\"modif" << false;
        QTest::newRow("text after it") << "{\"id\":0,\"path\":\"/\",\"entries\":[]}x" << false;
        // Long listings are read in parts on several threads; the parts join in order.
        QTest::newRow("long, in parts") << longListing(60000) << true;
        // Entry 100 of 60000 is the only odd one, yet the whole scan must decline: parts that were
        // read well are not to be returned without it.
        QTest::newRow("long, a fraction in an early part")
            << longListing(60000, QStringLiteral(","), 100, QStringLiteral("{\"entry_type\":4,\"modified_time\":1.5,\"name\":\"a\",\"size\":1}"))
            << false;
        QTest::newRow("long, another key in a middle part")
            << longListing(60000, QStringLiteral(","), 30000,
                           QStringLiteral("{\"entry_type\":4,\"modified_time\":1,\"name\":\"a\",\"size\":1,\"mode\":7}"))
            << false;
        // Spaces on both sides of the comma must not keep the scan from finding where one entry
        // ends and the next begins.
        QTest::newRow("long, spaces between entries") << longListing(60000, QStringLiteral(" , ")) << true;
        QTest::newRow("a raw line break in a name")
            << "{\"id\":0,\"path\":\"/\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":\"a\nb\",\"size\":1}]}" << false;
    }
    void theDirectReadingMatchesTheJsonReading()
    {
        QFETCH(QString, text);
        QFETCH(bool, direct);
        // An empty optional says that the text is not in the form the scan handles, which is no
        // verdict on whether it is a valid listing.
        const std::optional<FileDirectory> scanned = FileDirectory::scanListing(text);
        QCOMPARE(scanned.has_value(), direct);
        // Stays empty both when the text is not a JSON object, as with the one cut short, and when
        // fromJson throws, so empty stands for refused in the checks below.
        std::optional<FileDirectory> viaJson;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
        try {
            if (doc.isObject())
                viaJson = FileDirectory::fromJson(doc.object());
        } catch (const std::invalid_argument &) {
        }
        if (scanned) {
            // Must come before the comparisons, which dereference it: the scan may not accept what
            // the JSON reading refuses.
            QVERIFY(viaJson);
            QCOMPARE(scanned->id, viaJson->id);
            QCOMPARE(scanned->path, viaJson->path);
            // The loop indexes both lists by the first one's size, so the sizes have to match
            // before it runs.
            QCOMPARE(scanned->entries.size(), viaJson->entries.size());
            for (qsizetype i = 0; i < scanned->entries.size(); ++i) {
                const Entry &a = scanned->entries[i];
                const Entry &b = viaJson->entries[i];
                QCOMPARE(a.name, b.name);
                QCOMPARE(a.entryType, b.entryType);
                QCOMPARE(a.modifiedTime, b.modifiedTime);
                QCOMPARE(a.size, b.size);
            }
        }
        // The reading the model uses gives the JSON reading's result, or refuses like it.
        try {
            const FileDirectory read = FileDirectory::fromJsonText(text);
            QVERIFY(viaJson);
            QCOMPARE(read.path, viaJson->path);
            QCOMPARE(read.entries.size(), viaJson->entries.size());
            // Calling last on an empty list is not allowed, and the listings without entries do
            // get here.
            if (!read.entries.isEmpty())
                QCOMPARE(read.entries.last().name, viaJson->entries.last().name);
        } catch (const std::invalid_argument &) {
            // Reached when fromJsonText refused the text, which is right only if the JSON reading
            // refused it too.
            QVERIFY(!viaJson);
        }
    }

    // Type and size have nothing to tell drives apart by, so every order here comes down to the
    // name without regard to case.
    void aDriveListKeepsEveryDrive()
    {
        const QList<Entry> drives{entry("D:", 3), entry("c:", 3), entry("E:", 3)};
        for (SortBy s : {SortBy::name, SortBy::type, SortBy::size})
            QCOMPARE(names(sortList(drives, s, true)), (QStringList{"c:", "D:", "E:"}));
    }

    void formatJoinsByTheSidesRules()
    {
        // The four backslashes are two in the JSON text and one in the path, which is C:\data.
        FileDirectory d = FileDirectory::fromJsonText("{\"id\":0,\"path\":\"C:\\\\data\",\"entries\":[{\"entry_type\":4,\"modified_time\":1,\"name\":"
                                                      "\"b\",\"size\":1},{\"entry_type\":1,\"modified_time\":1,\"name\":\"a\",\"size\":0}]}");
        // The entries arrive as b, a and must leave as a, b, since a is a folder; each path is
        // joined with a backslash.
        d.format(true, SortBy::name);
        QCOMPARE(d.entries.at(0).path, QStringLiteral("C:\\data\\a"));
        QCOMPARE(d.entries.at(1).path, QStringLiteral("C:\\data\\b"));
    }

    // A drive is ignored when added singly but taken in by selectAll, after which valid turns
    // false. The same entry added twice is held once.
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

// A core application without a GUI is enough, as nothing here opens a window.
QTEST_GUILESS_MAIN(FileDirectoryTest)
#include "file_directory_test.moc"
