/*
 * Sets a WrappedTextLabel beside a plain QLabel with the same text, word wrap and layout, and
 * requires the same heightForWidth() at a list of widths. Each table row is a function that
 * changes a label, and the test runs it on both. The widths are asked before the change as well as
 * after it, so heights remembered from the first round would show up as wrong answers in the
 * second.
 */
#include "widgets/controls/wrapped_text_label.h"
#include "support/test_support.h"

#include <QApplication>
#include <QVBoxLayout>
#include <functional>

// Test table columns are stored by Qt meta type, so the function type has to be known there.
Q_DECLARE_METATYPE(std::function<void(QLabel *)>)

// A wrapped-text label answers every width with the height a plain label of the same settings
// gives, also after whatever that height depends on changed since it last answered: a stale
// remembered height would cut text off or leave a gap.
class WrappedTextLabelTest : public QObject {
    Q_OBJECT

    using Change = std::function<void(QLabel *)>;

private slots:
    void answersAsAPlainLabelAfterEachChange_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("nothing") << Change([](QLabel *) {});
        QTest::newRow("longer text") << Change([](QLabel *l) { l->setText(l->text() + QStringLiteral(" and a good deal more words to wrap")); });
        QTest::newRow("larger font") << Change([](QLabel *l) {
            QFont f = l->font();
            f.setPixelSize(21);
            l->setFont(f);
        });
        QTest::newRow("margin") << Change([](QLabel *l) { l->setMargin(9); });
        QTest::newRow("indent") << Change([](QLabel *l) { l->setIndent(30); });
        QTest::newRow("contents margins") << Change([](QLabel *l) { l->setContentsMargins(12, 5, 40, 7); });
        QTest::newRow("minimum height") << Change([](QLabel *l) { l->setMinimumHeight(300); });
        QTest::newRow("frame") << Change([](QLabel *l) {
            l->setFrameStyle(QFrame::Box | QFrame::Plain);
            l->setLineWidth(6);
        });
        QTest::newRow("no wrapping") << Change([](QLabel *l) { l->setWordWrap(false); });
        // Changes font and padding without setFont() or setMargin(), so noticing only those
        // setters would not be enough.
        QTest::newRow("style sheet font and padding")
            << Change([](QLabel *l) { l->setStyleSheet(QStringLiteral("font-size: 23px; padding: 10px 30px;")); });
    }
    void answersAsAPlainLabelAfterEachChange()
    {
        QFETCH(Change, change);
        const QString text = QStringLiteral("Your desktop can be accessed with this ID and password, also from far away.");
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *plain = new QLabel(text, &host);
        auto *remembering = new WrappedTextLabel(text, &host);
        // The cast gives both elements the one type that a braced list in a range-for needs.
        for (QLabel *l : {plain, static_cast<QLabel *>(remembering)}) {
            l->setWordWrap(true);
            layout->addWidget(l);
        }
        host.show();
        // 90 and 40 come back after wider values, so the answer for a width asked before is
        // compared too.
        const QList<int> widths{40, 90, 150, 260, 500, 90, 40};
        for (int w : widths)
            QCOMPARE(remembering->heightForWidth(w), plain->heightForWidth(w));
        change(plain);
        change(remembering);
        for (int w : widths)
            QCOMPARE(remembering->heightForWidth(w), plain->heightForWidth(w));
    }
};

TESSAVON_TEST_MAIN(WrappedTextLabelTest)
#include "wrapped_text_label_test.moc"
