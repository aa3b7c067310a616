// The texts a start shows without a core, as the main window keeps them: each has its forms in
// the dictionaries, and a file that is not what the main window wrote shows them in English
// rather than with a value lost or a text from elsewhere.
#include "support/test_support.h"
#include "support/language_texts.h"

#include "app/start_texts.h"
#include "foundation/core_bridge.h"
#include "foundation/window_context.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace {

QStringList markersOf(const QString &text)
{
    QStringList found;
    static const QRegularExpression marker(QStringLiteral("%\\d"));
    for (auto it = marker.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

const QString kHeadline = QStringLiteral("%1 could not start.");
const QString kGermanHeadline = QStringLiteral("%1 konnte nicht starten.");

} // namespace

class StartTextsTest : public QObject {
    Q_OBJECT

    QByteArray _savedDataDir;
    std::unique_ptr<QTemporaryDir> _dir;

    void writeKept(const QByteArray &bytes)
    {
        QFile file(starttexts::filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private slots:
    void init()
    {
        _savedDataDir = qgetenv("TESSAVON_DATA_DIR");
        _dir = std::make_unique<QTemporaryDir>();
        qputenv("TESSAVON_DATA_DIR", _dir->path().toUtf8());
        starttexts::forgetForTest();
    }
    void cleanup()
    {
        qputenv("TESSAVON_DATA_DIR", _savedDataDir);
        starttexts::forgetForTest();
    }

    // Each text a start shows without a core is one the core translates, into German too, with
    // the same values.
    void everyStartTextHasItsForms()
    {
        const QHash<QString, QString> english = languagetexts::dictionary(QStringLiteral("en"));
        const QHash<QString, QString> german = languagetexts::dictionary(QStringLiteral("de"));
        for (const QString &text : starttexts::all()) {
            QVERIFY2(english.contains(text), qPrintable(text));
            QVERIFY2(german.contains(text), qPrintable(text));
            QCOMPARE(markersOf(german.value(text)), markersOf(text));
        }
    }

    // What the main window kept is shown; what does not fit the text it stands for, or was kept
    // for another language of the system, is not.
    void aKeptTextIsShownOnlyWhereItFits_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("shown");
        const auto kept = [](const QString &lang, const QString &locale, const QString &headline) {
            return QJsonDocument(QJsonObject{{"lang", lang}, {"locale", locale}, {"texts", QJsonObject{{kHeadline, headline}}}}).toJson();
        };
        const QString locale = CoreBridge::localeName();
        QTest::newRow("German chosen") << kept(QStringLiteral("de"), QStringLiteral("xx_XX"), kGermanHeadline) << kGermanHeadline;
        QTest::newRow("the system's language, unchanged") << kept(QString(), locale, kGermanHeadline) << kGermanHeadline;
        QTest::newRow("the system's language, since changed") << kept(QString(), QStringLiteral("xx_XX"), kGermanHeadline) << kHeadline;
        QTest::newRow("a value lost") << kept(QStringLiteral("de"), locale, QStringLiteral("konnte nicht starten.")) << kHeadline;
        QTest::newRow("a value gained") << kept(QStringLiteral("de"), locale, QStringLiteral("%1 %2 konnte nicht starten.")) << kHeadline;
        QTest::newRow("not JSON") << QByteArray("{\"texts\": ") << kHeadline;
        QTest::newRow("larger than any of ours") << (kept(QStringLiteral("de"), locale, kGermanHeadline) + QByteArray(300 * 1024, ' ')) << kHeadline;
        QTest::newRow("none") << QByteArray() << kHeadline;
    }
    void aKeptTextIsShownOnlyWhereItFits()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, shown);
        if (!file.isEmpty())
            writeKept(file);
        QCOMPARE(starttexts::shown(kHeadline), shown);
        // A text that is none of them stays as it is.
        QCOMPARE(starttexts::shown(QStringLiteral("something else")), QStringLiteral("something else"));
    }

    // The file followed the umask: readable by every user (0644), under a umask of 0 writable
    // by every user too. Readable by the user alone, whatever the umask, and so is a file that
    // an earlier start left open.
    void theKeptFileIsTheUsersAlone_data()
    {
        QTest::addColumn<bool>("earlierFileOpen");
        QTest::newRow("a first write") << false;
        QTest::newRow("over a file left open") << true;
    }
    void theKeptFileIsTheUsersAlone()
    {
        QFETCH(bool, earlierFileOpen);
        const mode_t before = ::umask(0);
        const auto restore = qScopeGuard([before] { ::umask(before); });
        if (earlierFileOpen) {
            writeKept("{}");
            QVERIFY(QFile::setPermissions(starttexts::filePath(), QFile::Permissions(0x6666)));
        }
        WindowContext window(testServices(), DesktopType::main, 1);
        awaitTask(window.coreBridge().init(QStringLiteral("main")));
        starttexts::keep(window);
        const auto kept = [] {
            QFile file(starttexts::filePath());
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("could not start");
        };
        QTRY_VERIFY2(kept(), qPrintable(starttexts::filePath()));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(starttexts::filePath()).constData(), &st), 0);
        QCOMPARE(QString::number(st.st_mode & 07777, 8), QStringLiteral("600"));
    }

    // A failure's detail begins with a text of the program and ends with the system's reason:
    // the first is translated, the reason is kept as the system gave it.
    void aReasonAfterAKeptTextStays()
    {
        writeKept(QJsonDocument(QJsonObject{{"lang", "de"},
                                            {"texts", QJsonObject{{"cannot open the native core", "Der native Kern kann nicht geöffnet werden"}}}})
                      .toJson());
        QCOMPARE(starttexts::shown(QStringLiteral("cannot open the native core: libx.so: No such file")),
                 QStringLiteral("Der native Kern kann nicht geöffnet werden: libx.so: No such file"));
    }
};

TESSAVON_TEST_MAIN(StartTextsTest)
#include "start_texts_test.moc"
