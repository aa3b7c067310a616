// The one answer the log and the views give to which characters are controls, which turn the
// text around them, and how each is written out.
#include "support/test_support.h"
#include "base/control_characters.h"
#include "foundation/text_format.h"

class ControlCharactersTest : public QObject {
    Q_OBJECT
private slots:
    void eachCharacterIsClassedAndWrittenOnce_data()
    {
        QTest::addColumn<uint>("character");
        QTest::addColumn<bool>("control");
        QTest::addColumn<bool>("direction");
        // As the log writes it, and as a file name in a view shows it (between two letters).
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("shown");
        auto row = [](const char *name, uint c, bool control, bool direction, const QString &logged, const QString &shown) {
            QTest::newRow(name) << c << control << direction << logged << shown;
        };
        // C0, with the three that have names.
        row("NUL", 0x00, true, false, QStringLiteral("\\x00"), QStringLiteral("\\x00"));
        row("tab", 0x09, true, false, QStringLiteral("\\t"), QStringLiteral("\\t"));
        row("line feed", 0x0a, true, false, QStringLiteral("\\n"), QStringLiteral("\\n"));
        row("return", 0x0d, true, false, QStringLiteral("\\r"), QStringLiteral("\\r"));
        row("escape", 0x1b, true, false, QStringLiteral("\\x1b"), QStringLiteral("\\x1b"));
        row("unit separator", 0x1f, true, false, QStringLiteral("\\x1f"), QStringLiteral("\\x1f"));
        // The printable ASCII around them stays.
        row("space", 0x20, false, false, QStringLiteral(" "), QStringLiteral(" "));
        row("tilde", 0x7e, false, false, QStringLiteral("~"), QStringLiteral("~"));
        // DEL and C1.
        row("DEL", 0x7f, true, false, QStringLiteral("\\x7f"), QStringLiteral("\\x7f"));
        row("first C1", 0x80, true, false, QStringLiteral("\\x80"), QStringLiteral("\\x80"));
        row("next line", 0x85, true, false, QStringLiteral("\\x85"), QStringLiteral("\\x85"));
        row("control sequence introducer", 0x9b, true, false, QStringLiteral("\\x9b"), QStringLiteral("\\x9b"));
        row("last C1", 0x9f, true, false, QStringLiteral("\\x9f"), QStringLiteral("\\x9f"));
        // The direction controls.
        row("Arabic letter mark", 0x061c, false, true, QStringLiteral("\\u061c"), QStringLiteral("\\u061C"));
        row("left-to-right mark", 0x200e, false, true, QStringLiteral("\\u200e"), QStringLiteral("\\u200E"));
        row("right-to-left mark", 0x200f, false, true, QStringLiteral("\\u200f"), QStringLiteral("\\u200F"));
        row("left-to-right embedding", 0x202a, false, true, QStringLiteral("\\u202a"), QStringLiteral("\\u202A"));
        row("pop directional formatting", 0x202c, false, true, QStringLiteral("\\u202c"), QStringLiteral("\\u202C"));
        row("right-to-left override", 0x202e, false, true, QStringLiteral("\\u202e"), QStringLiteral("\\u202E"));
        row("left-to-right isolate", 0x2066, false, true, QStringLiteral("\\u2066"), QStringLiteral("\\u2066"));
        row("pop directional isolate", 0x2069, false, true, QStringLiteral("\\u2069"), QStringLiteral("\\u2069"));
        // Escaped, but neither: the separators some viewers break lines at, a tag character.
        row("line separator", 0x2028, false, false, QStringLiteral("\\u2028"), QStringLiteral("\\u2028"));
        row("tag letter A", 0xe0041, false, false, QStringLiteral("\\U000e0041"), QStringLiteral("\\U000E0041"));
        // Letters of a right-to-left script are no controls.
        row("Hebrew alef", 0x05d0, false, false, QString(QChar(0x05d0)), QString(QChar(0x05d0)));
        row("Latin letter", 'q', false, false, QStringLiteral("q"), QStringLiteral("q"));
    }
    void eachCharacterIsClassedAndWrittenOnce()
    {
        QFETCH(uint, character);
        QFETCH(bool, control);
        QFETCH(bool, direction);
        QFETCH(QString, logged);
        QFETCH(QString, shown);
        const auto c = char32_t(character);
        QCOMPARE(isControlCharacter(c), control);
        QCOMPARE(isDirectionControl(c), direction);
        const QString text = QStringLiteral("a") + QString::fromUcs4(&c, 1) + QStringLiteral("b");
        QCOMPARE(escapeControlCharacters(text), QStringLiteral("a") + logged + QStringLiteral("b"));
        QCOMPARE(visibleControls(text), QStringLiteral("a") + shown + QStringLiteral("b"));
        // A peer's name shows the direction controls alone as codes, in a form of its own.
        const QString name = visibleBidiControls(text);
        if (direction)
            QVERIFY2(name.startsWith(QStringLiteral("a[U+")) && name.endsWith(QStringLiteral("]b")) && name.contains(shown.mid(2)), qPrintable(name));
        else
            QCOMPARE(name, text);
    }

    // The code of a character is written whole: four digits up to U+FFFF, eight beyond, never
    // five that read as four and a letter.
    void codesAreWrittenWhole_data()
    {
        QTest::addColumn<uint>("character");
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("upper");
        QTest::newRow("below U+0100") << 0xadu << QStringLiteral("\\u00ad") << QStringLiteral("\\u00AD");
        QTest::newRow("the last of the first plane") << 0xffffu << QStringLiteral("\\uffff") << QStringLiteral("\\uFFFF");
        QTest::newRow("the first beyond it") << 0x10000u << QStringLiteral("\\U00010000") << QStringLiteral("\\U00010000");
        QTest::newRow("a mark beyond it") << 0x110bau << QStringLiteral("\\U000110ba") << QStringLiteral("\\U000110BA");
    }
    void codesAreWrittenWhole()
    {
        QFETCH(uint, character);
        QFETCH(QString, lower);
        QFETCH(QString, upper);
        QCOMPARE(codeEscape(char32_t(character), HexDigits::lower), lower);
        QCOMPARE(codeEscape(char32_t(character), HexDigits::upper), upper);
    }
};

TESSAVON_TEST_MAIN(ControlCharactersTest)
#include "control_characters_test.moc"
