#include "widgets/window/application_look.h"
#include "foundation/my_theme.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFontInfo>

// The look puts the program's font into effect at 14 px in the family its name resolves to: a
// generic name ("Sans Serif") or a family that is not installed would have every size and
// weight of the program's texts try the name in vain before loading the font it falls back to.
class ApplicationLookTest : public QObject {
    Q_OBJECT
private slots:
    void init() { qApp->setStyleSheet(QString()); } // so that each row puts the look into effect anew
    void fontNamesTheFamilyItResolvesTo_data()
    {
        QTest::addColumn<QString>("family");
        QTest::newRow("generic name") << QStringLiteral("Sans Serif");
        QTest::newRow("installed family") << QFontInfo(QFont(QStringLiteral("Sans Serif"))).family();
        QTest::newRow("family not installed") << QStringLiteral("No Such Family Installed");
    }
    void fontNamesTheFamilyItResolvesTo()
    {
        QFETCH(QString, family);
        QFont start = QApplication::font();
        start.setFamily(family);
        start.setPixelSize(12);
        QApplication::setFont(start);
        QFont at14 = start;
        at14.setPixelSize(14);
        const QString shown = QFontInfo(at14).family(); // the font the texts were drawn in

        QVERIFY2(applicationLook()(MyTheme::lightTheme()), "the look was not put into effect");
        const QFont font = QApplication::font();
        QCOMPARE(font.pixelSize(), 14);
        QCOMPARE(font.family(), shown);
        // Another size and weight, as the program's texts derive them, resolves to its own name.
        const QFont title = MyTheme::font(22, QFont::DemiBold);
        QCOMPARE(QFontInfo(title).family(), title.family());
    }
};

TESSAVON_TEST_MAIN(ApplicationLookTest)
#include "application_look_test.moc"
