#include "support/test_support.h"

#include "widgets/controls/framed_line_edit.h"
#include "foundation/my_theme.h"

#include <QApplication>
#include <QScopeGuard>

namespace {

// A card of the program's colour holding one field of the ID field's size and type: a plain
// line edit (the picture the program's sheet gives) or the framed one.
struct FieldCard {
    QWidget card;
    QLineEdit *field = nullptr;

    FieldCard(bool framed, const ThemeData &theme)
    {
        card.resize(360, 84);
        QPalette colours = theme.palette();
        colours.setColor(QPalette::Window, theme.card);
        card.setPalette(colours);
        card.setAutoFillBackground(true);
        field = framed ? new FramedLineEdit(&card) : new QLineEdit(&card);
        field->setObjectName(QStringLiteral("remoteIdField"));
        field->setGeometry(20, 20, 320, 44);
        QFont font = field->font();
        font.setPixelSize(22);
        field->setFont(font);
        field->setPlaceholderText(QStringLiteral("Enter Remote ID"));
    }
};

// The first pixel in which two pictures differ, with both colours (empty when none does).
QString firstDifference(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(actual.width()).arg(actual.height()).arg(expected.width()).arg(expected.height());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (actual.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("(%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(QColor::fromRgba(actual.pixel(x, y)).name(QColor::HexArgb), QColor::fromRgba(expected.pixel(x, y)).name(QColor::HexArgb));
    return {};
}

} // namespace

class FramedLineEditTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        qApp->setStyleSheet(QString());
        QApplication::setCursorFlashTime(1000);
    }

    // The field looks, pixel for pixel, as a plain line edit under the program's sheet: the
    // rounded panel, its border with and without the focus, the text where the padding puts
    // it, the placeholder, a selection, a disabled field.
    void itLooksAsAPlainLineEdit_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("enabled");
        for (const bool dark : {false, true}) {
            const QByteArray look = dark ? "dark" : "light";
            QTest::newRow(look + ", placeholder") << dark << QString() << false << false << true;
            QTest::newRow(look + ", text") << dark << QStringLiteral("123 456 789") << false << false << true;
            QTest::newRow(look + ", focused, caret") << dark << QStringLiteral("123 456 789") << true << false << true;
            QTest::newRow(look + ", focused, empty") << dark << QString() << true << false << true;
            QTest::newRow(look + ", focused, selected") << dark << QStringLiteral("123 456 789") << true << true << true;
            QTest::newRow(look + ", disabled") << dark << QStringLiteral("123 456 789") << false << false << false;
        }
    }
    void itLooksAsAPlainLineEdit()
    {
        QFETCH(bool, dark);
        QFETCH(QString, text);
        QFETCH(bool, focused);
        QFETCH(bool, selected);
        QFETCH(bool, enabled);
        const ThemeData &theme = dark ? MyTheme::darkTheme() : MyTheme::lightTheme();
        qApp->setStyleSheet(theme.styleSheet());
        // The caret stays shown: both pictures have it.
        QApplication::setCursorFlashTime(0);
        QImage pictures[2];
        // A repaint of a few pixels inside the field (where the caret blinks), drawn alone.
        const QRect inside(150, 9, 14, 26);
        QImage insides[2];
        int fillsOnly = 0;
        for (const bool framed : {false, true}) {
            FieldCard shown(framed, theme);
            shown.field->setText(text);
            shown.field->setEnabled(enabled);
            shown.card.show();
            if (focused) {
                shown.card.activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(&shown.card));
                shown.field->setFocus();
                QTRY_VERIFY(shown.field->hasFocus());
            } else {
                QVERIFY(QTest::qWaitForWindowExposed(&shown.card));
            }
            if (selected)
                shown.field->setSelection(2, 5);
            pictures[framed] = shown.card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
            insides[framed] = QImage(inside.size(), QImage::Format_ARGB32);
            insides[framed].fill(Qt::transparent);
            shown.field->render(&insides[framed], QPoint(), QRegion(inside), QWidget::RenderFlags());
            if (framed)
                fillsOnly = static_cast<FramedLineEdit *>(shown.field)->fillOnlyPaints();
        }
        const QString difference = firstDifference(pictures[1], pictures[0]);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        const QString insideDifference = firstDifference(insides[1], insides[0]);
        QVERIFY2(insideDifference.isEmpty(), qPrintable(QStringLiteral("inside: ") + insideDifference));
        // That repaint only filled the panel's inside (the field is enabled or not alike).
        QCOMPARE(fillsOnly, 1);
    }

    // A blink fills the caret's pixels; the panel is drawn again only for a repaint that
    // reaches its border (a new state, a new size).
    void aBlinkFillsOnlyTheCaret()
    {
        qApp->setStyleSheet(MyTheme::lightTheme().styleSheet());
        QApplication::setCursorFlashTime(200);
        FieldCard shown(true, MyTheme::lightTheme());
        auto *field = static_cast<FramedLineEdit *>(shown.field);
        field->setText(QStringLiteral("123 456 789"));
        shown.card.show();
        shown.card.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&shown.card));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTRY_VERIFY2(
            field->fillOnlyPaints() >= 4,
            qPrintable(QStringLiteral("%1 blinks filled only, the panel drawn %2 times").arg(field->fillOnlyPaints()).arg(field->panelDraws())));
        const int panels = field->panelDraws();
        const int fills = field->fillOnlyPaints();
        QTRY_COMPARE_GE(field->fillOnlyPaints(), fills + 2);
        QCOMPARE(field->panelDraws(), panels);
        field->resize(300, 44);
        QTRY_COMPARE_GT(field->panelDraws(), panels);
    }

    // An error state that the sheet selects by a property shows on the framed field too.
    void aPropertyTheSheetSelectsShows()
    {
        qApp->setStyleSheet(MyTheme::lightTheme().styleSheet());
        QImage pictures[2];
        for (const bool framed : {false, true}) {
            FieldCard shown(framed, MyTheme::lightTheme());
            shown.field->setProperty("tvError", true);
            shown.field->style()->unpolish(shown.field);
            shown.field->style()->polish(shown.field);
            shown.card.show();
            QVERIFY(QTest::qWaitForWindowExposed(&shown.card));
            pictures[framed] = shown.card.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        }
        const QString difference = firstDifference(pictures[1], pictures[0]);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        const QColor border = QColor::fromRgba(pictures[1].pixel(20 + 160, 20));
        QCOMPARE(border.name(), MyTheme::lightTheme().error.name());
    }
};

TESSAVON_TEST_MAIN(FramedLineEditTest)
#include "framed_line_edit_test.moc"
