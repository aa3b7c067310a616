#include "support/test_support.h"

#include "foundation/my_theme.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_button.h"
#include "foundation/window_context.h"
#include "foundation/platform_ffi.h"

#include <QApplication>
#include <QVBoxLayout>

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
        _window = std::make_unique<WindowContext>(DesktopType::main);
        awaitTask(_window->platformFFI().init(QStringLiteral("main")));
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
        MyTheme::apply(dark ? ThemeMode::dark : ThemeMode::light);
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
        QVERIFY(filledShare(inActions) > 0.4);
        QVERIFY2(filledShare(inContent) > 0.4, qPrintable(QString::number(filledShare(inContent))));
    }
};

TESSAVON_TEST_MAIN(CustomAlertDialogLookTest)
#include "custom_alert_dialog_look_test.moc"
