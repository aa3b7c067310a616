// The tag dots: where each dot sits and which colour is whole.
#include "support/test_support.h"

#include "widgets/peers/tag_painter.h"

#include <QImage>
#include <QPainter>

class TagPainterTest : public QObject {
    Q_OBJECT

    static QImage paint(const QList<QColor> &colors, double radius)
    {
        QImage img(60, 20, QImage::Format_ARGB32);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.translate(50, 0);
        TagPainter(colors, radius).paint(p, QSizeF(60, 20));
        return img;
    }

private slots:
    void oneColourIsOneFullCircle()
    {
        const QImage img = paint({Qt::red}, 4);
        // Centre at (-(4 + 1), 4) from the origin.
        QCOMPARE(img.pixelColor(45, 4), QColor(Qt::red));
        QCOMPARE(img.pixelColor(45 - 2, 4), QColor(Qt::red));
        QCOMPARE(img.pixelColor(45 + 2, 4), QColor(Qt::red));
        QCOMPARE(img.pixelColor(35, 4).alpha(), 0);
    }
    void theFirstColourIsLeftmostAndWhole()
    {
        const QImage img = paint({Qt::red, Qt::green, Qt::blue}, 4);
        QCOMPARE(TagPainter({Qt::red, Qt::green, Qt::blue}, 4).colors(), (QList<QColor>{Qt::blue, Qt::green, Qt::red}));
        // Red, the first colour, is the full circle at x = -3 x (radius + 1).
        QCOMPARE(img.pixelColor(35, 4), QColor(Qt::red));
        QCOMPARE(img.pixelColor(45 + 2, 4), QColor(Qt::blue));
        // Green sits between, partly behind red.
        QCOMPARE(img.pixelColor(40 + 2, 4), QColor(Qt::green));
    }
    void noColourDrawsNothing()
    {
        const QImage img = paint({}, 4);
        for (int x = 0; x < img.width(); ++x)
            QCOMPARE(img.pixelColor(x, 4).alpha(), 0);
    }
};

TESSAVON_TEST_MAIN(TagPainterTest)
#include "tag_painter_test.moc"
