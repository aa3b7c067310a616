// One row of the peer-ID suggestions: how peer-given names are drawn.
#include "support/test_support.h"

#include "foundation/my_theme.h"
#include "widgets/peers/autocomplete_peer_tile.h"

#include <QImage>

class AutocompletePeerTileTest : public QObject {
    Q_OBJECT

    static QImage render(const Peer &peer)
    {
        AutocompletePeerTile tile(std::make_shared<Peer>(peer), {});
        tile.resize(320, AutocompletePeerTile::kRowHeight);
        return tile.grab().toImage();
    }

private slots:
    void initTestCase() { MyTheme::apply(*testServices(), ThemeMode::light); }

    // Suggestion rows drew direction controls in names as they are, so a name could pass
    // for another ("evil\u202Eexe.txt" read as "eviltxt.exe"); cards show them as codes.
    void directionControlsInNamesAreDrawnAsCodes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("alias") << "alias";
        QTest::newRow("id without alias") << "id";
        QTest::newRow("user name") << "username";
        QTest::newRow("host name") << "hostname";
    }
    void directionControlsInNamesAreDrawnAsCodes()
    {
        QFETCH(QString, field);
        auto peerWith = [&field](const QString &text) {
            Peer p;
            p.id = QStringLiteral("123456789");
            p.platform = QStringLiteral("Linux");
            if (field == QLatin1String("alias"))
                p.alias = text;
            else if (field == QLatin1String("id"))
                p.id = text;
            else if (field == QLatin1String("username"))
                p.username = text, p.hostname = QStringLiteral("box");
            else
                p.hostname = text, p.username = QStringLiteral("amy");
            return p;
        };
        const Peer disguised = peerWith(QString::fromUtf8("evil\u202Eexe.txt"));
        const Peer spelledOut = peerWith(QStringLiteral("evil[U+202E]exe.txt"));
        // The platform box's colour follows the id: only the id row compares texts alone.
        if (field == QLatin1String("id")) {
            AutocompletePeerTile tile(std::make_shared<Peer>(disguised), {});
            QCOMPARE(tile.titleText(), QStringLiteral("evil[U+202E]exe.txt"));
            return;
        }
        QCOMPARE(render(disguised), render(spelledOut));
        AutocompletePeerTile tile(std::make_shared<Peer>(disguised), {});
        QVERIFY(!tile.titleText().contains(QChar(0x202E)));
        QVERIFY(!tile.subtitleText().contains(QChar(0x202E)));
    }
};

TESSAVON_TEST_MAIN(AutocompletePeerTileTest)
#include "autocomplete_peer_tile_test.moc"
