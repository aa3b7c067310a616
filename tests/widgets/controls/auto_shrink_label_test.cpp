#include "widgets/controls/connection_page_title.h"
#include "support/test_support.h"

#include <QApplication>
#include <QFontMetrics>

namespace {
// The largest size from `max` down to `min` at which the text fits `width`; `min` when none.
int largestFitting(const QFont &base, const QString &text, int max, int min, int width)
{
    QFont f = base;
    for (int size = max; size > min; --size) {
        f.setPixelSize(size);
        if (QFontMetrics(f).horizontalAdvance(text) <= width)
            return size;
    }
    return min;
}
} // namespace

// The ID box's title shrinks to the width it is shown at. It fits only once shown (before
// that its width is not its own), so a text set before the first show, or while hidden,
// must still be fitted when the label appears.
class AutoShrinkLabelTest : public QObject {
    Q_OBJECT

private slots:
    void aTextSetBeforeItIsShownFitsOnceShown_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("room for the full size") << 600;
        QTest::newRow("shrinks") << 150;
        QTest::newRow("below the floor: elided") << 60;
    }
    void aTextSetBeforeItIsShownFitsOnceShown()
    {
        QFETCH(int, width);
        const QString text = QStringLiteral("Control Remote Desktop");
        QWidget host;
        auto *label = new AutoShrinkLabel(QString(), 19, 12, &host);
        label->setFullText(text);
        QCOMPARE(label->text(), text);
        label->setGeometry(0, 0, width, 30);
        host.resize(width, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));

        const int expected = largestFitting(label->font(), text, 19, 12, label->contentsRect().width());
        QCOMPARE(label->shownPixelSize(), expected);
        QFont f = label->font();
        f.setPixelSize(expected);
        QCOMPARE(label->font().pixelSize(), expected);
        QCOMPARE(label->text(), QFontMetrics(f).elidedText(text, Qt::ElideRight, label->contentsRect().width()));
        QCOMPARE(label->toolTip().isEmpty(), label->text() == text);

        // Changed while hidden: fitted again when it shows.
        host.hide();
        label->setFullText(QStringLiteral("ID"));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QCOMPARE(label->shownPixelSize(), 19);
        QCOMPARE(label->text(), QStringLiteral("ID"));
        QVERIFY(label->toolTip().isEmpty());
    }
};

TESSAVON_TEST_MAIN(AutoShrinkLabelTest)
#include "auto_shrink_label_test.moc"
