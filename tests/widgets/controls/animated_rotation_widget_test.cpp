/*
 * Clicks a rotating icon widget and checks that each left click adds one whole turn and runs the
 * press action, while the drawn angle catches up by animation. Hover enters and leaves reach a
 * second callback as true and false. The callbacks write to a local log or counter, which the
 * assertions read.
 */
#include "support/test_support.h"

#include "widgets/controls/animated_rotation_widget.h"

#include <QApplication>

class AnimatedRotationWidgetTest : public QObject {
    Q_OBJECT
private slots:
    void eachTapAddsATurnThenRunsTheAction()
    {
        QStringList log;
        AnimatedRotationWidget w(
            QIcon(), 24, [&log] { log << "pressed"; }, [&log](bool hover) { log << (hover ? "in" : "out"); });
        w.show();
        QTest::mouseClick(&w, Qt::LeftButton);
        QCOMPARE(w.turns(), 1.0);
        QTest::mouseClick(&w, Qt::LeftButton);
        QCOMPARE(w.turns(), 2.0);
        // The test's clicks may bring hover events of their own, so those entries go before the
        // presses are compared.
        log.removeAll("in");
        log.removeAll("out");
        QCOMPARE(log, (QStringList{"pressed", "pressed"}));
        QTRY_COMPARE(w.angle(), 720.0); // turned to the new count within 200 ms
        log.clear();
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&w, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&w, &leave);
        QCOMPARE(log, (QStringList{"in", "out"}));
    }

    void hiddenWidgetDoesNotTurnButStillActs()
    {
        int pressed = 0;
        AnimatedRotationWidget w(QIcon(), 24, [&pressed] { ++pressed; });
        // Sent straight to the widget, which is never shown: the action runs, but the turn count
        // stays at 0.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(&w, &press);
        QApplication::sendEvent(&w, &release);
        QCOMPARE(pressed, 1);
        QCOMPARE(w.turns(), 0.0);
    }
};

TESSAVON_TEST_MAIN(AnimatedRotationWidgetTest)
#include "animated_rotation_widget_test.moc"
