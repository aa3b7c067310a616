#include "support/test_support.h"

#include "widgets/controls/wheel_focus_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QDial>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>

namespace {

// One wheel step down over the middle of the widget, sent to it as the application sends it.
bool wheelDown(QWidget *w)
{
    const QPointF at = QRectF(w->rect()).center();
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

using ControlValue = std::function<int()>;

// A control in the middle of a page that scrolls, and how to read its value.
QWidget *makeControl(const QString &kind, QWidget *parent, ControlValue *value)
{
    if (kind == QLatin1String("combo box") || kind == QLatin1String("editable combo box")) {
        auto *combo = new QComboBox(parent);
        combo->addItems({QStringLiteral("both"), QStringLiteral("password"), QStringLiteral("click")});
        combo->setEditable(kind.startsWith(QLatin1String("editable")));
        *value = [combo] { return combo->currentIndex(); };
        return combo;
    }
    if (kind == QLatin1String("spin box")) {
        auto *spin = new QSpinBox(parent);
        spin->setRange(0, 100);
        spin->setValue(50);
        *value = [spin] { return spin->value(); };
        return spin;
    }
    QAbstractSlider *slider = kind == QLatin1String("dial") ? static_cast<QAbstractSlider *>(new QDial(parent)) : new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, 100);
    slider->setValue(50);
    *value = [slider] { return slider->value(); };
    return slider;
}

} // namespace

// The wheel edits a combo box, spin box or slider only when the user gave it the focus; over
// an unfocused one it goes on to the page (the Security tab's combos changed and stored
// "approve-mode" and "access-mode" while the page was scrolled).
class WheelFocusGuardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { WheelFocusGuard::install(); }

    void theWheelEditsOnlyAFocusedControl_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("focused");
        for (const char *kind : {"combo box", "editable combo box", "spin box", "slider", "dial"}) {
            QTest::addRow("%s, not focused", kind) << QString::fromLatin1(kind) << false;
            QTest::addRow("%s, focused", kind) << QString::fromLatin1(kind) << true;
        }
    }
    void theWheelEditsOnlyAFocusedControl()
    {
        QFETCH(QString, kind);
        QFETCH(bool, focused);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *before = new QSpinBox(&window);
        layout->addWidget(before);
        ControlValue value;
        QWidget *control = makeControl(kind, &window, &value);
        layout->addWidget(control);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        // Neither a click-less wheel nor the style's focus policy gives the control the focus.
        QCOMPARE(control->focusPolicy(), Qt::StrongFocus);
        (focused ? control : before)->setFocus();
        QTRY_COMPARE(control->hasFocus(), focused);
        const int start = value();

        const bool accepted = wheelDown(control);
        QCOMPARE(value() != start, focused);
        // Not taken: the application hands it on to the page around the control.
        QCOMPARE(accepted, focused);
        QCOMPARE(control->hasFocus(), focused);
    }

    void scrollBarsStillScroll()
    {
        QScrollArea area;
        auto *page = new QWidget;
        page->setMinimumHeight(2000);
        area.setWidget(page);
        area.resize(200, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar *bar = area.verticalScrollBar();
        QVERIFY(!bar->hasFocus());
        wheelDown(bar);
        QCOMPARE_GT(bar->value(), 0);
    }
};

TESSAVON_TEST_MAIN(WheelFocusGuardTest)
#include "wheel_focus_guard_test.moc"
