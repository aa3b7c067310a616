#include "support/test_support.h"

#include "widgets/controls/sheet_background_frame.h"

#include <QApplication>
#include <QVBoxLayout>

namespace {

// A card on a coloured page, with a block of colour inside (where the card puts its contents):
// the frame under test, or a plain frame that carries the same sheet (the picture it must give).
struct SheetCardPage {
    QWidget page;
    QFrame *card = nullptr;
    QWidget *inner = nullptr;

    SheetCardPage(bool cached, const QString &sheet, const QColor &pageColour, QSize cardSize)
    {
        page.resize(cardSize + QSize(40, 40));
        QPalette p = page.palette();
        p.setColor(QPalette::Window, pageColour);
        page.setPalette(p);
        page.setAutoFillBackground(true);
        if (cached) {
            auto *frame = new SheetBackgroundFrame(&page);
            frame->setObjectName(QStringLiteral("sheetCard"));
            frame->setBackgroundSheet(sheet);
            card = frame;
        } else {
            card = new QFrame(&page);
            card->setObjectName(QStringLiteral("sheetCard"));
            card->setStyleSheet(sheet);
        }
        card->setGeometry(QRect(QPoint(20, 20), cardSize));
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(20, 18, 20, 18);
        inner = new QWidget(card);
        inner->setMinimumHeight(30);
        QPalette innerColours = inner->palette();
        innerColours.setColor(QPalette::Window, QColor(0x30, 0x60, 0xc0));
        inner->setPalette(innerColours);
        inner->setAutoFillBackground(true);
        column->addWidget(inner);
    }
};

} // namespace

class SheetBackgroundFrameTest : public QObject {
    Q_OBJECT
private slots:
    // The card looks as the sheet draws it on a plain frame: its rounded outline, its border,
    // what shows through its corners, and its contents inside the border (not on it).
    void theCardLooksAsTheSheetDrawsIt_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QColor>("pageColour");
        QTest::addColumn<QSize>("size");
        QTest::newRow("light") << QStringLiteral("#sheetCard { background: #ffefeff2; border: 1px solid #19000000; border-radius: 13px; }")
                               << QColor(0xf7, 0xf7, 0xf9) << QSize(360, 140);
        QTest::newRow("dark") << QStringLiteral("#sheetCard { background: #ff24252b; border: 1px solid #28ffffff; border-radius: 13px; }")
                              << QColor(0x18, 0x19, 0x1d) << QSize(360, 160);
        QTest::newRow("see-through card") << QStringLiteral("#sheetCard { background: #80ff0000; border: 3px solid #400000ff; border-radius: 20px; }")
                                          << QColor(0x20, 0x90, 0x20) << QSize(201, 97);
    }
    void theCardLooksAsTheSheetDrawsIt()
    {
        QFETCH(QString, sheet);
        QFETCH(QColor, pageColour);
        QFETCH(QSize, size);
        SheetCardPage drawn(false, sheet, pageColour, size);
        SheetCardPage copied(true, sheet, pageColour, size);
        const QImage expected = drawn.page.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage actual = copied.page.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(actual.size(), expected.size());

        int worst = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)), std::abs(qBlue(a) - qBlue(e))});
            }
        // A pixel of the antialiased outline may round once more when copied over the page (two
        // levels seen on a corner of the see-through border); a shifted content is far more.
        QVERIFY2(worst <= 3, qPrintable(QStringLiteral("a pixel differs by %1").arg(worst)));
    }

    // A repaint inside the card (a field's caret blinking twice a second) copies the outline
    // drawn before; a new size or sheet draws it again.
    void theOutlineIsDrawnOncePerSizeAndSheet()
    {
        const QString sheet = QStringLiteral("#sheetCard { background: #ffefeff2; border: 1px solid #19000000; border-radius: 13px; }");
        SheetCardPage shown(true, sheet, Qt::white, QSize(360, 140));
        auto *card = static_cast<SheetBackgroundFrame *>(shown.card);
        shown.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.page));
        QTRY_COMPARE(card->backgroundRenders(), 1);
        int innerPaints = 0;
        struct Counter : QObject {
            int *count;
            explicit Counter(int *c) : count(c) {}
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++*count;
                return false;
            }
        } counter(&innerPaints);
        shown.inner->installEventFilter(&counter);
        for (int i = 1; i <= 4; ++i) {
            shown.inner->update(QRect(30, 5, 2, 20));
            QTRY_COMPARE(innerPaints, i);
        }
        QCOMPARE(card->backgroundRenders(), 1);
        card->resize(380, 150);
        QTRY_COMPARE(card->backgroundRenders(), 2);
        card->setBackgroundSheet(QStringLiteral("#sheetCard { background: #ff24252b; border: 1px solid #28ffffff; border-radius: 13px; }"));
        QTRY_COMPARE(card->backgroundRenders(), 3);
        const QImage image = shown.page.grab().toImage();
        QCOMPARE(image.pixelColor(20 + 190, 20 + 3).name(), QStringLiteral("#24252b"));
    }
};

TESSAVON_TEST_MAIN(SheetBackgroundFrameTest)
#include "sheet_background_frame_test.moc"
