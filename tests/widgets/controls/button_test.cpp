/*
 * Checks two kinds of push button, one that sizes itself to its text and one with a fixed width
 * that fits its text by shrinking the font and wrapping. The colours are tested through pure
 * functions that map the outlined, hovered and pressed states to a fill and a border. Live widgets
 * then show that a press changes the look until release and that a tap counts only when released
 * inside. The last case renders a button and compares its painted pixels with a reference drawing
 * of the same text.
 */
#include "support/test_support.h"
#include "support/printable.h"

#include "widgets/controls/button.h"

#include <QApplication>
#include <QPainter>
#include <QVBoxLayout>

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
        const QColor pressedBlue(0xFF0071FF), blue(0xFF2C8CFF), grey(0xFF999999), light(0xFFCCCCCC), none(Qt::transparent);
        QTest::newRow("filled") << false << false << false << blue << blue;
        QTest::newRow("filled hovered") << false << true << false << blue << grey;
        QTest::newRow("filled pressed") << false << true << true << pressedBlue << pressedBlue;
        QTest::newRow("outlined") << true << false << false << none << light;
        QTest::newRow("outlined hovered") << true << true << false << none << grey;
        // Pressed wins over the other states: this row, outlined and not hovered, gives the same
        // pair as the filled, hovered row above.
        QTest::newRow("outlined pressed") << true << false << true << pressedBlue << pressedBlue;
    }
    void buttonLooks()
    {
        QFETCH(bool, outlined);
        QFETCH(bool, hovered);
        QFETCH(bool, pressed);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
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
        // The fill is compared, not the border, because a filled button keeps this blue whether or
        // not the pointer is over it.
        QCOMPARE(b.look().fill, QColor(0xFF2C8CFF));
        QCOMPARE(taps, 1);
        // Cancelled: the pointer leaves before release; no tap, look restored.
        QTest::mousePress(&b, Qt::LeftButton);
        QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(-20, -20));
        QCOMPARE(b.look().fill, QColor(0xFF2C8CFF));
        QCOMPARE(taps, 1);
        QCOMPARE_GE(b.sizeHint().width(), 70);
    }

    void fixedWidthTextShrinksToFit()
    {
        // The width stays at 150, so a longer text costs font size: one short word gets 20 points,
        // the 40-character sentence 12.
        FixedWidthButton shortText("Install", [] {});
        FixedWidthButton longText("Install the program on this computer now", [] {});
        QCOMPARE(shortText.width(), 150);
        QCOMPARE(shortText.fittedPointSize(), 20);
        QCOMPARE(longText.fittedPointSize(), 12);
    }

    // All of the text, white on black: the sum of its pixels' brightness.
    static qint64 ink(const QImage &image, const QRect &area)
    {
        qint64 sum = 0;
        // QRect's bottom and right are the last row and column inside the area, hence <= in both
        // loops.
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                sum += qGray(image.pixel(x, y));
        return sum;
    }

    void fixedWidthShowsAllOfItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("fits at a large size") << "Install";
        QTest::newRow("two lines at 12 points") << "Click to download";
        QTest::newRow("German, two lines") << "Zum Herunterladen klicken";
        QTest::newRow("several lines") << "Install the program on this computer now";
        QTest::newRow("one word wider than a line") << "Installationsvoraussetzungen";
    }
    // The update card's "Click to download" was cut off at 12 points.
    void fixedWidthShowsAllOfItsText()
    {
        QFETCH(QString, text);
        QWidget holder;
        auto *layout = new QVBoxLayout(&holder);
        auto *button = new FixedWidthButton(
            text, [] {}, nullptr, &holder);
        layout->addWidget(button);
        holder.show();
        // The layout must have given the button its final size before its width, height and pixels
        // are measured.
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        QCOMPARE(button->width(), 150);
        QFont font = button->font();
        font.setPointSize(button->fittedPointSize());

        // Tall enough for the lines the text needs at least, inside the 8 px inner spacing.
        const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, 134, 10000), Qt::AlignHCenter | Qt::TextWordWrap, text);
        // A text still wider than 110 px on one line at its fitted size must already be at 12
        // points, the smallest size expected here. Wrapping takes over only from there.
        if (QFontMetrics(font).horizontalAdvance(text) > 110)
            QCOMPARE(button->fittedPointSize(), 12);
        // 16 is the 8 px spacing above and below the lines; the 134 px wrapping width is likewise
        // 150 less 8 px on each side.
        QVERIFY2(button->height() >= needed.height() + 16, qPrintable(QStringLiteral("%1 < %2").arg(button->height()).arg(needed.height() + 16)));

        // Every glyph drawn: as much ink inside the border as the text drawn on one long line.
        QImage drawn(button->size(), QImage::Format_RGB32);
        drawn.fill(Qt::black);
        // DrawChildren alone leaves out the window background, which would otherwise cover the
        // black and count as ink.
        button->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
        // The margins cut off the border, which is white when idle and would add to the sum.
        const qint64 inButton = ink(drawn, button->rect().adjusted(12, 3, -12, -3));
        QImage line(QFontMetrics(font).horizontalAdvance(text) + 20, QFontMetrics(font).height() + 10, QImage::Format_RGB32);
        line.fill(Qt::black);
        {
            QPainter p(&line);
            p.setRenderHint(QPainter::Antialiasing);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QPoint(10, 5 + QFontMetrics(font).ascent()), text);
        }
        const qint64 whole = ink(line, line.rect());
        QCOMPARE_GT(whole, 0);
        // The two sums may differ by less than a tenth, since wrapped glyphs can land on other
        // subpixels. With a whole of 50000, a difference of 4999 passes and 5000 fails, so a
        // cut-off line is caught.
        QVERIFY2(qAbs(inButton - whole) * 10 < whole, qPrintable(QStringLiteral("%1 of %2").arg(inButton).arg(whole)));
    }
};

TESSAVON_TEST_MAIN(ButtonTest)
#include "button_test.moc"
