/*
 * Checks the boxes that float over a session, with a test core standing behind them that records
 * calls and gives set answers. A box position comes in through load(), is changed by update(),
 * tryAdjust() or a drag, and goes back to the core after a quiet delay; the tests follow it along
 * that path. The quality monitor is tested through its model: a test changes the data, emits
 * changed(), and reads the rows or the labels. One window fixture serves the whole class, so a
 * test that changes something in it has to put it back.
 */
#include "support/session_fixture.h"
#include "foundation/language_switch.h"
#include "widgets/session/overlay.h"
#include "models/session/quality_monitor_model.h"
#include "tessavon_impl.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

// Floating boxes: stored positions, keeping inside the window, and the quality monitor.
class OverlayTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;

    // Reads the core's recorded calls back as "key=value" strings in call order, so one list
    // comparison shows what was written and how many times.
    static QStringList stores()
    {
        QStringList out;
        for (const QJsonObject &c : CoreTestApi::instance().callsOf(QStringLiteral("set_local_ui_option"))) {
            const QJsonObject a = c.value("args").toObject();
            out << a.value("k").toString() + u'=' + a.value("v").toString();
        }
        return out;
    }

private slots:
    void initTestCase() { fx = std::make_unique<SessionFixture>(); }
    // Runs before each test and each data row. The fixture lives on between them, so calls
    // recorded earlier would otherwise be counted by stores().
    void init() { CoreTestApi::instance().reset(); }

    void storedFormAndParsing_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QPointF>("loaded");
        // What load() leaves behind for text it can't read as exactly two numbers; isInvalid() is
        // true for it.
        const QPointF unset(DraggableKeyPosition::kUnset, DraggableKeyPosition::kUnset);
        QTest::newRow("whole numbers") << "20.0,80.0" << QPointF(20, 80);
        QTest::newRow("fractions") << "12.5,-3.25" << QPointF(12.5, -3.25);
        QTest::newRow("empty") << "" << unset;
        QTest::newRow("no comma") << "20.0" << unset;
        QTest::newRow("three parts") << "1,2,3" << unset;
        QTest::newRow("not numbers") << "a,b" << unset;
    }
    void storedFormAndParsing()
    {
        QFETCH(QString, stored);
        QFETCH(QPointF, loaded);
        // The core answers with a JSON pair whose first entry is the stored text. The text is put
        // in without escaping, so a data row must not hold quotes or backslashes.
        CoreTestApi::instance().override(QStringLiteral("get_local_ui_option"), QStringLiteral("[\"%1\", true]").arg(stored));
        DraggableKeyPosition pos(*fx->window, QStringLiteral("draggablePositionChat"));
        pos.load();
        QCOMPARE(pos.offset(), loaded);
        // Only readable rows make the round trip. Whole numbers are written with one decimal,
        // which is why the first row says "20.0,80.0" and not "20,80".
        if (!pos.isInvalid())
            QCOMPARE(DraggableKeyPosition::storedForm(pos.offset()), stored);
    }

    void aRunOfUpdatesIsWrittenOnceWithTheLastPosition()
    {
        DraggableKeyPosition pos(*fx->window, QStringLiteral("draggablePositionMobile"));
        pos.load();
        // The last step is i = 19, giving (19, 38), the one position that may reach the core.
        for (int i = 0; i < 20; ++i)
            pos.update(QPointF(i, 2 * i));
        QElapsedTimer quiet;
        quiet.start();
        QTest::qWait(300);
        // Nothing is written before the quiet period is over (unless a loaded machine stalled
        // the run past it).
        if (quiet.elapsed() < DraggableKeyPosition::kStoreDelayMs * 9 / 10)
            QVERIFY(stores().isEmpty());
        QTRY_COMPARE(stores(), QStringList{"draggablePositionMobile=19.0,38.0"});
        // Waits on after the first write, so that a late second one would be seen.
        QTest::qWait(600);
        QCOMPARE(stores().size(), 1);
    }

    void tryAdjustKeepsTheBarAboveTheBottomStrip()
    {
        DraggableKeyPosition pos(*fx->window, QStringLiteral("draggablePositionMobile"));
        pos.update(QPointF(100, 760));
        // The box is 200 by 45 in an area of 1000 by 800. Its lowest top would be 800 - 45 = 755,
        // and the strip takes another 28, so 760 is pulled up to 727 while x stays at 100.
        pos.tryAdjust(1000, 800, 200, 45, 1);
        QCOMPARE(pos.offset(), QPointF(100, 727));
        const QPointF kept = pos.offset();
        // A position that already fits must come out unchanged, or the box would creep with each
        // adjustment.
        pos.tryAdjust(1000, 800, 200, 45, 1);
        QCOMPARE(pos.offset(), kept);
        // Both axes are out of range here: x goes back to 1000 - 200 = 800, and y is raised from
        // -5 to 0.
        pos.update(QPointF(950, -5));
        pos.tryAdjust(1000, 800, 200, 45, 1);
        QCOMPARE(pos.offset(), QPointF(800, 0));
    }

    void draggingStopsAtTheRightAndTopEdges()
    {
        QWidget parent;
        parent.resize(600, 400);
        DraggableKeyPosition pos(*fx->window, QStringLiteral("draggablePositionChat"));
        pos.update(QPointF(300, 100));
        // Declared after its parent and its position, so it is destroyed before them. A QWidget
        // deletes the children it still has, which must not happen to one on the stack.
        Draggable box(&pos, QSize(250, 350), nullptr, &parent);
        // The pan is a distance, not a place: 300 + 500 would be 800, but the right edge allows
        // 600 - 250 = 350.
        box.onPanUpdate(QPointF(500, 0));
        QCOMPARE(pos.offset().x(), 350.0);
        box.onPanUpdate(QPointF(0, -500));
        QCOMPARE(pos.offset().y(), 0.0);
        QCOMPARE(box.pos(), QPoint(350, 0));
    }

    void qualityMonitorRows()
    {
        auto session = fx->makeSession();
        QualityMonitorModel *m = session->qualityMonitorModel();
        QualityMonitor view(m);
        QVERIFY(view.isHidden());
        // Calls rows() afresh each time, so a change to the model's data shows here without a
        // changed() signal. The labels further down do need the signal.
        auto values = [&] {
            QStringList out;
            for (const auto &r : view.rows())
                out << r.label + u'=' + r.value;
            return out;
        };
        QCOMPARE(values(), (QStringList{"Speed=-", "FPS=-", "Delay=-ms", "Target Bitrate=-kb", "Codec=-", "Chroma=-"}));
        m->data.delay = QStringLiteral("40");
        // With no frame arriving on either display the delay reads 0ms, whatever the model holds.
        // One display above zero, as in "30 0", is enough to bring the 40 back.
        m->data.fps = QStringLiteral("0 0");
        QCOMPARE(view.rows().at(2).value, QStringLiteral("0ms"));
        m->data.fps = QStringLiteral("30 0");
        QCOMPARE(view.rows().at(2).value, QStringLiteral("40ms"));
        QVERIFY(view.rows().at(2).green);
        m->show = true;
        emit m->changed();
        QVERIFY(!view.isHidden());
        // Figures are shown as plain text.
        m->data.codecFormat = QStringLiteral("<b>VP9</b>");
        emit m->changed();
        // The name ends in the row's index: Codec is the fifth row, so 4.
        auto *codec = view.findChild<QLabel *>(QStringLiteral("qualityValue4"));
        QVERIFY(codec);
        QCOMPARE(codec->textFormat(), Qt::PlainText);
        QCOMPARE(codec->text(), QStringLiteral("<b>VP9</b>"));
    }

    // The labels are the monitor's own words, shown as they stand in every language (they
    // were translated in a German window).
    void qualityMonitorLabelsStayAsTheyStand()
    {
        // A language is chosen as the settings do: stored, then the window switches.
        awaitTask(fx->window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("de")));
        emit LanguageSwitch::of(*fx->window).switched();
        auto session = fx->makeSession();
        QualityMonitorModel *m = session->qualityMonitorModel();
        QualityMonitor view(m);
        m->show = true;
        emit m->changed();
        QStringList labels;
        for (QLabel *l : view.findChildren<QLabel *>())
            if (!l->objectName().startsWith(QLatin1String("qualityValue")))
                labels << l->text();
        // Put back before the comparison, because a failing QCOMPARE leaves the function at once
        // and the tests after it would run in German.
        awaitTask(fx->window->coreBridge().binding().mainSetLocalOption(QStringLiteral("lang"), QString()));
        emit LanguageSwitch::of(*fx->window).switched();
        labels.sort();
        QStringList expected{"Speed", "FPS", "Delay", "Target Bitrate", "Codec", "Chroma"};
        expected.sort();
        QCOMPARE(labels, expected);
    }

    // A long figure was cut off at the box's edge: the font shrinks until every text fits its
    // half of the row, and no label is drawn narrower than its text.
    void qualityMonitorFiguresAreNeverCut()
    {
        auto session = fx->makeSession();
        QualityMonitorModel *m = session->qualityMonitorModel();
        QualityMonitor view(m);
        m->show = true;
        m->data.speed = QStringLiteral("123.45MB/s");
        m->data.fps = QStringLiteral("30 30 30 30 30 30");
        m->data.targetBitrate = QStringLiteral("1234567");
        m->data.codecFormat = QStringLiteral("H265 (hardware)");
        emit m->changed();
        // The labels have their final widths only once the box has been shown and laid out.
        view.show();
        QCOMPARE_LE(view.width(), QualityMonitor::kMaxWidth);
        for (QLabel *l : view.findChildren<QLabel *>()) {
            if (l->text().isEmpty())
                continue;
            QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(), qPrintable(l->text()));
            QCOMPARE_GE(l->font().pixelSize(), QualityMonitor::kMinFontPixels);
        }
        // Short figures keep the full size.
        QCOMPARE(QualityMonitor::fittedPixelSize({QStringLiteral("FPS"), QStringLiteral("30")}, QFont(), 90), QualityMonitor::kFontPixels);
        // The same limit of 90 as above, now with a text too long for the full size.
        QCOMPARE_LT(QualityMonitor::fittedPixelSize({QStringLiteral("30 30 30 30 30 30")}, QFont(), 90), QualityMonitor::kFontPixels);
    }
};

TESSAVON_TEST_MAIN(OverlayTest)
#include "overlay_test.moc"
