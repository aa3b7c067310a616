#include "support/test_support.h"

#include "foundation/my_theme.h"
#include "widgets/dialogs/custom_alert_dialog.h"
#include "widgets/controls/dialog_button.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget *watched, int *count) : _count(count) { watched->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++*_count;
        return false;
    }

private:
    int *_count;
};

} // namespace

// What a dialog's content looks like: buttons inside the content keep their own look.
class CustomAlertDialogLookTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> _window;

    // The share of the button's pixels in the filled buttons' colour.
    static double filledShare(QWidget *button)
    {
        const QImage image = button->grab().toImage();
        const QColor filled = MyTheme::current().filledButton;
        int hits = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - filled.red()) < 12 && std::abs(c.green() - filled.green()) < 12 && std::abs(c.blue() - filled.blue()) < 12)
                    ++hits;
            }
        return double(hits) / double(image.width() * image.height());
    }

private slots:
    void initTestCase()
    {
        _window = std::make_unique<WindowContext>(testServices(), DesktopType::main);
        awaitTask(_window->coreBridge().init(QStringLiteral("main")));
    }
    void cleanupTestCase() { _window.reset(); }

    // The loading dialog's Cancel sits in the content: the content area's transparent
    // background reached it, and its white label vanished on the white dialog.
    void aFilledButtonInTheContentKeepsItsFill_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void aFilledButtonInTheContentKeepsItsFill()
    {
        QFETCH(bool, dark);
        MyTheme::apply(*testServices(), dark ? ThemeMode::dark : ThemeMode::light);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        QPushButton *inContent = dialogButton(*_window, QStringLiteral("Cancel"), [] {});
        column->addWidget(inContent);
        CustomAlertDialog::Options options;
        QPushButton *inActions = dialogButton(*_window, QStringLiteral("OK"), [] {});
        options.actions << inActions;
        CustomAlertDialog dialog(content, options);
        dialog.resize(320, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE_GT(filledShare(inActions), 0.4);
        QVERIFY2(filledShare(inContent) > 0.4, qPrintable(QString::number(filledShare(inContent))));
    }

    // A shadow effect on the dialog painted the whole dialog again, and blurred it, for any
    // repaint inside it: a text cursor's blink cost the window tens of milliseconds each
    // time. A repaint of one field now paints that field, not its neighbours; the shadow is
    // still drawn around the dialog.
    void aRepaintInsideTheDialogPaintsOnlyWhatChanged()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        QWidget host;
        host.resize(600, 400);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *field = new QLineEdit;
        auto *neighbour = new QLabel(QStringLiteral("Username"));
        column->addWidget(neighbour);
        column->addWidget(field);
        CustomAlertDialog::Options options;
        auto *dialog = new CustomAlertDialog(content, options, &host);
        dialog->setGeometry(150, 100, 300, 180);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        int neighbourPaints = 0, fieldPaints = 0;
        PaintCounter counter(neighbour, &neighbourPaints);
        PaintCounter fieldCounter(field, &fieldPaints);
        QTRY_VERIFY(field->isVisible() && neighbour->isVisible());
        field->update();
        QTRY_COMPARE_GT(fieldPaints, 0);
        neighbourPaints = 0;
        for (int i = 0; i < 3; ++i) {
            const int before = fieldPaints;
            field->update();
            QTRY_COMPARE_GT(fieldPaints, before);
        }
        QCOMPARE(neighbourPaints, 0);
        // Below the dialog's lower edge its shadow darkens the host.
        const QImage image = host.grab().toImage();
        const QColor under = image.pixelColor(300, 100 + 180 + 6);
        const QColor away = image.pixelColor(20, 20);
        QVERIFY2(under.lightness() < away.lightness(), qPrintable(QStringLiteral("%1 %2").arg(under.name(), away.name())));
    }
};

TESSAVON_TEST_MAIN(CustomAlertDialogLookTest)
#include "custom_alert_dialog_look_test.moc"
