/*
 * Drives a menu button and a draggable divider with hand-made mouse events and checks what they
 * report back. The button is tested for its hover state, its tooltip and its click action, which
 * may be left out. The divider is tested for the horizontal steps it passes to its callback while
 * the left button is held.
 */
#include "support/test_support.h"

#include "widgets/controls/draggable_divider.h"
#include "widgets/controls/menu_button.h"

#include <QApplication>
#include <QLabel>

class MenuButtonTest : public QObject {
    Q_OBJECT
private slots:
    void hoverSwitchesTheBackground()
    {
        MenuButton b(new QLabel("^"), QColor(0xFF0071FF), QColor(0xAA0071FF), "Parent directory", [] {});
        b.show();
        QCOMPARE(b.currentBackground(), QColor(0xFF0071FF));
        // Sent by hand, so the hover state does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 8), QPointF(5, 8), b.mapToGlobal(QPointF(5, 8)));
        QApplication::sendEvent(&b, &enter);
        QVERIFY(b.isHovered());
        QCOMPARE(b.currentBackground(), QColor(0xAA0071FF));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&b, &leave);
        QCOMPARE(b.currentBackground(), QColor(0xFF0071FF));
        QCOMPARE(b.toolTip(), QStringLiteral("Parent directory"));
    }

    void clickRunsTheActionInsideTheBox()
    {
        int pressed = 0;
        MenuButton b(new QLabel("^"), Qt::white, Qt::gray, "Up", [&pressed] { ++pressed; });
        b.show();
        QTest::mouseClick(&b, Qt::LeftButton, {}, b.rect().center());
        QCOMPARE(pressed, 1);
    }

    void withoutActionAClickDoesNothing()
    {
        MenuButton b(new QLabel("^"), Qt::white, Qt::gray, "Up");
        b.show();
        // With no action given the click must simply return; the tooltip check after it is reached
        // if it did.
        QTest::mouseClick(&b, Qt::LeftButton, {}, b.rect().center());
        QCOMPARE(b.toolTip(), QStringLiteral("Up"));
    }

    void dividerReportsHorizontalTravelWhilePressed()
    {
        QList<double> moves;
        DraggableDivider d([&moves](double dx) { moves << dx; }, QMargins(4, 0, 4, 0));
        d.resize(d.width(), 100);
        d.show();
        // The margins take 4 + 4 of the width, which leaves 1 for the line itself.
        QCOMPARE(d.width(), 9);
        auto move = [&](int x, Qt::MouseButtons buttons) {
            // A move event names no button of its own; the held ones are in the last but one
            // argument, and that is what tells a drag from a hover.
            QMouseEvent e(QEvent::MouseMove, QPointF(x, 50), d.mapToGlobal(QPointF(x, 50)), Qt::NoButton, buttons, {});
            QApplication::sendEvent(&d, &e);
        };
        move(5, Qt::NoButton); // hovering does nothing
        QTest::mousePress(&d, Qt::LeftButton, {}, QPoint(4, 50));
        move(10, Qt::LeftButton);
        move(7, Qt::LeftButton);
        QTest::mouseRelease(&d, Qt::LeftButton, {}, QPoint(7, 50));
        move(30, Qt::NoButton);
        // Steps are counted from the previous position, not from the press: 10 - 4 = 6, then 7 -
        // 10 = -3. The moves before the press and after the release add nothing.
        QCOMPARE(moves, (QList<double>{6, -3}));
    }
};

TESSAVON_TEST_MAIN(MenuButtonTest)
#include "menu_button_test.moc"
