/*
 * Checks how the two button kinds choose their colours, react to the mouse and size their text.
 * The colour rules are tested as plain functions from state flags to a fill and border pair,
 * without a widget. Real widgets are then built to see that a press changes the look, that a
 * release inside runs the callback, and that long text gets a smaller font.
 */
#include "support/test_support.h"

#include "desktop/widgets/button.h"

#include <QApplication>

class ButtonTest : public QObject {
    Q_OBJECT
private slots:
    void buttonLooks_data()
    {
        QTest::addColumn<bool>("outlined");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        // Transparent needs the named colour, because QColor built from a plain number ignores the
        // alpha byte.
        const QColor pressedBlue(0xFF0071FF), blue(0xFF2C8CFF), grey(0xFF999999), light(0xFFCCCCCC), none(Qt::transparent);
        QTest::newRow("filled") << false << false << false << blue << blue;
        // Hovering changes only the border; the fill stays as it was.
        QTest::newRow("filled hovered") << false << true << false << blue << grey;
        // Pressed wins over hovered, and gives the same pair for filled and outlined buttons.
        QTest::newRow("filled pressed") << false << true << true << pressedBlue << pressedBlue;
        QTest::newRow("outlined") << true << false << false << none << light;
        QTest::newRow("outlined hovered") << true << true << false << none << grey;
        QTest::newRow("outlined pressed") << true << false << true << pressedBlue << pressedBlue;
    }
    void buttonLooks()
    {
        QFETCH(bool, outlined);
        QFETCH(bool, hovered);
        QFETCH(bool, pressed);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        // The extra parentheses stop the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(buttonLook(outlined, hovered, pressed), (ButtonLook{fill, border}));
    }

    void fixedWidthLooks_data()
    {
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        QTest::newRow("idle") << false << false << QColor(Qt::transparent) << QColor(Qt::white);
        QTest::newRow("hovered") << true << false << QColor(Qt::transparent) << QColor(0xFF999999);
        QTest::newRow("pressed") << true << true << QColor(0xFF0071FF) << QColor(0xFF0071FF);
    }
    void fixedWidthLooks()
    {
        QFETCH(bool, hovered);
        QFETCH(bool, pressed);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        QCOMPARE(fixedWidthButtonLook(hovered, pressed), (ButtonLook{fill, border}));
    }

    void pressedUntilTheTapEnds()
    {
        int taps = 0;
        Button b("Connect", [&taps] { ++taps; });
        b.show();
        QTest::mousePress(&b, Qt::LeftButton);
        QCOMPARE(b.look().fill, QColor(0xFF0071FF));
        QTest::mouseRelease(&b, Qt::LeftButton);
        // Only the fill is compared, since hovering would alter the border but not the fill.
        QCOMPARE(b.look().fill, QColor(0xFF2C8CFF));
        QCOMPARE(taps, 1);
        // Cancelled: the pointer leaves before release; no tap, look restored.
        QTest::mousePress(&b, Qt::LeftButton);
        // The point is relative to the button, so negative coordinates lie outside its top left
        // corner. The count stays at 1 from the first click.
        QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(b.look().fill, QColor(0xFF2C8CFF));
        QCOMPARE(taps, 1);
        QVERIFY(b.sizeHint().width() >= 70);
    }

    void fixedWidthTextShrinksToFit()
    {
        FixedWidthButton shortText("Install", [] {});
        // Only the label differs between the two buttons, so the drop from 20 to 12 points comes
        // from the text length.
        FixedWidthButton longText("Install the program on this computer now", [] {});
        QCOMPARE(shortText.width(), 150);
        QCOMPARE(shortText.fittedPointSize(), 20);
        QCOMPARE(longText.fittedPointSize(), 12);
    }
};

TESSAVON_TEST_MAIN(ButtonTest)
#include "button_test.moc"
