/*
 * Checks that numeric IDs are shown in groups of three counted from the right, and that other text
 * is left alone. A table of inputs drives the plain formatting function. The later tests follow
 * the same rule through the controller, through the edit formatter with its caret positions, and
 * finally through simulated typing in a real line edit.
 */
#include "support/test_support.h"
#include "support/printable.h"

#include "foundation/id_text_editing_controller.h"
#include "widgets/controls/id_field_formatting.h"

#include <QApplication>
#include <QLineEdit>

class FormatterTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with formatID() through the _data suffix and runs that slot once per row.
    void formatID_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("four digits") << "1234"
                                     << "1 234";
        QTest::newRow("six digits") << "123456"
                                    << "123 456";
        QTest::newRow("eight digits") << "12345678"
                                      << "12 345 678";
        QTest::newRow("nine digits") << "123456789"
                                     << "123 456 789";
        QTest::newRow("three digits unchanged") << "123"
                                                << "123";
        QTest::newRow("one digit") << "7"
                                   << "7";
        // Only the part before the suffix is grouped; the suffix is put back unchanged.
        QTest::newRow("slash relay suffix") << "123456789/r"
                                            << "123 456 789/r";
        QTest::newRow("backslash relay suffix") << "123456789\\r"
                                                << "123 456 789\\r";
        QTest::newRow("short id with suffix") << "12/r"
                                              << "12/r";
        QTest::newRow("letters untouched, spaces kept") << "ab c12"
                                                        << "ab c12";
        QTest::newRow("empty") << ""
                               << "";
        // Existing spaces are dropped before grouping, so "12 3456 789" is handled as 123456789.
        QTest::newRow("spaces in wrong places regrouped") << "12 3456 789"
                                                          << "123 456 789";
        // Twenty digits exceed even an unsigned 64-bit integer, so grouping must not depend on a
        // successful conversion.
        QTest::newRow("too large for 64 bits still grouped") << "99999999999999999999"
                                                             << "99 999 999 999 999 999 999";
        QTest::newRow("nineteen digits past the 64-bit range grouped") << "9999999999999999999"
                                                                       << "9 999 999 999 999 999 999";
        // Eighteen hex digits need more than 64 bits, and such input comes back as it was, unlike
        // the short 0x1f below.
        QTest::newRow("long hexadecimal untouched") << "0x1234567890abcdef12"
                                                    << "0x1234567890abcdef12";
        QTest::newRow("largest 64-bit number grouped") << "9223372036854775807"
                                                       << "9 223 372 036 854 775 807";
        QTest::newRow("signed number counts as numeric") << "-1234"
                                                         << "-1 234";
        // Grouping counts characters, not digits: the last three are "x1f", which leaves "0" in
        // front.
        QTest::newRow("hexadecimal counts as numeric") << "0x1f"
                                                       << "0 x1f";
        QTest::newRow("suffix alone is not a number") << "/r"
                                                      << "/r";
        // This is one carriage return character, whereas the backslash suffix row holds a
        // backslash followed by the letter r.
        QTest::newRow("carriage return is not the suffix") << "1234\r"
                                                           << "1234\r";
        QTest::newRow("only spaces") << "   "
                                     << "   ";
    }
    void formatID()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(::formatID(input), expected);
    }

    void trimIDRemovesOnlySpaces()
    {
        QCOMPARE(trimID(QStringLiteral(" 123 456 789 ")), QStringLiteral("123456789"));
        QCOMPARE(trimID(QStringLiteral("12\t3")), QStringLiteral("12\t3"));
    }

    void controllerIdIsBareDigits()
    {
        IDTextEditingController controller;
        controller.setId(QStringLiteral("123456789"));
        QCOMPARE(controller.text(), QStringLiteral("123 456 789"));
        QCOMPARE(controller.id(), QStringLiteral("123456789"));
    }

    void formatterMovesCaretPastInsertedSpace()
    {
        const IDEditValue old{QStringLiteral("123"), 3, 3};
        // The caret sits after the fourth character; the space inserted before it moves it from 4
        // to 5.
        const IDEditValue typed{QStringLiteral("1234"), 4, 4, -1, -1};
        const IDEditValue result = IDTextInputFormatter::formatEditUpdate(old, typed);
        QCOMPARE(result.text, QStringLiteral("1 234"));
        QCOMPARE(result.selectionBase, 5);
        QCOMPARE(result.selectionExtent, 5);
    }

    void formatterKeepsEmptyAndUnchangedEdits()
    {
        const IDEditValue emptied{QString(), 0, 0, 2, 3};
        QCOMPARE(IDTextInputFormatter::formatEditUpdate(IDEditValue{QStringLiteral("1")}, emptied), emptied);
        // Four digits would normally regroup to "1 234", but text equal to the old value is
        // returned as is, caret included.
        const IDEditValue same{QStringLiteral("12 34"), 1, 1};
        QCOMPARE(IDTextInputFormatter::formatEditUpdate(IDEditValue{QStringLiteral("12 34")}, same), same);
    }

    void lineEditRegroupsWhileTyping()
    {
        QLineEdit edit;
        attachIdFormatter(&edit);
        edit.setFocus();
        // Keys arrive one at a time, so a caret left behind an inserted space would put the next
        // digit in the wrong place.
        QTest::keyClicks(&edit, QStringLiteral("1234"));
        QCOMPARE(edit.text(), QStringLiteral("1 234"));
        QCOMPARE(edit.cursorPosition(), 5);
        // Typed on past 18 digits, the groups stay and the caret stays at the end.
        QTest::keyClicks(&edit, QStringLiteral("5678901234567890"));
        // Twenty digits plus six spaces give 26 characters, so the caret must end at 26.
        QCOMPARE(edit.text(), QStringLiteral("12 345 678 901 234 567 890"));
        QCOMPARE(edit.cursorPosition(), int(edit.text().size()));
    }
};

TESSAVON_TEST_MAIN(FormatterTest)
#include "id_text_editing_controller_test.moc"
