// What the port-forward page looks like in both themes: its pictures are drawn in the theme's
// text colour (they were black on the dark theme's grey).
#include "support/file_scenario.h"
#include "support/test_support.h"

#include "foundation/my_theme.h"
#include "foundation/window_context.h"
#include "pages/port_forward_page.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QToolButton>

namespace {

// The mean lightness (0-255) of a picture's visible pixels, -1 when it has none.
int inkLightness(const QImage &image)
{
    // Pixels with an alpha of 128 or less are left out, so faint edges do not shift the mean. Two
    // visible pixels of lightness 200 and 101 give 301 / 2 = 150, rounded down.
    qint64 sum = 0, n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128) {
                sum += c.lightness();
                ++n;
            }
        }
    return n ? int(sum / n) : -1;
}

} // namespace

// Both rows share one window and the theme of testServices(), so each row sets its own starting
// theme.
class PortForwardLookTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> window;

private slots:
    void initTestCase()
    {
        window = std::make_unique<WindowContext>(testServices(), DesktopType::portForward, 1);
        QCoro::waitFor(window->coreBridge().init(QStringLiteral("port forward")));
    }
    void cleanupTestCase()
    {
        // The second row ends in the dark theme, and testServices() keeps it after this window is
        // gone.
        MyTheme::apply(*testServices(), ThemeMode::light);
        window.reset();
    }

    void theAddRowArrowAndTheRemoveButtonFollowTheTheme_data()
    {
        // Both directions are needed: a picture with a fixed colour could fit one of the themes by
        // chance.
        QTest::addColumn<bool>("darkFirst");
        QTest::newRow("dark, then light") << true;
        QTest::newRow("light, then dark") << false;
    }
    void theAddRowArrowAndTheRemoveButtonFollowTheTheme()
    {
        QFETCH(bool, darkFirst);
        MyTheme::apply(*testServices(), darkFirst ? ThemeMode::dark : ThemeMode::light);
        const QJsonObject peer{{"port_forwards", QJsonArray{QJsonArray{18080, "localhost", 80}}}};
        // The peer is encoded twice: once to JSON text, then as the only string of an array, which
        // quotes it. Cutting off the array's brackets leaves the quoted string for the answer,
        // giving ["{...}", true].
        const QByteArray text =
            QJsonDocument(QJsonArray{QString::fromUtf8(QJsonDocument(peer).toJson(QJsonDocument::Compact))}).toJson(QJsonDocument::Compact);
        CoreTestApi::instance().override(QStringLiteral("main_get_peer_sync"),
                                         QStringLiteral("[%1, true]").arg(QString::fromUtf8(text.mid(1, text.size() - 2))), -1);
        PortForwardPageArgs args;
        args.request.id = QLatin1String(FileScenario::kLinuxPeer);
        PortForwardPage page(*window, args);
        page.resize(900, 500);
        page.show();
        QTRY_COMPARE(page.pfs().size(), 1);
        // Looks the widgets up anew on each call, so a row rebuilt by the theme change is measured
        // too. A missing widget gives -1, which fits neither theme.
        auto lightness = [&page]() {
            auto *arrow = page.findChild<QLabel *>(QStringLiteral("tunnelArrow"));
            auto *remove = page.findChild<QToolButton *>(QStringLiteral("removeTunnel"));
            return std::pair(arrow ? inkLightness(arrow->pixmap().toImage()) : -1, remove ? inkLightness(remove->icon().pixmap(24, 24).toImage()) : -1);
        };
        // Light pictures on the dark theme, dark ones on the light theme.
        auto fits = [](int l, bool dark) { return l >= 0 && (dark ? l > 160 : l < 100); };
        // Values from 100 to 160 fail in both themes, so a mid-grey picture never passes.
        QVERIFY2(fits(lightness().first, darkFirst) && fits(lightness().second, darkFirst),
                 qPrintable(QStringLiteral("%1 %2").arg(lightness().first).arg(lightness().second)));
        // The page stays open across the switch, hence the wait in the next check.
        MyTheme::apply(*testServices(), darkFirst ? ThemeMode::light : ThemeMode::dark);
        QTRY_VERIFY2(fits(lightness().first, !darkFirst) && fits(lightness().second, !darkFirst),
                     qPrintable(QStringLiteral("%1 %2").arg(lightness().first).arg(lightness().second)));
        // No init() resets the core between rows here, so the override is taken back by hand.
        CoreTestApi::instance().clearOverride(QStringLiteral("main_get_peer_sync"));
    }
};

TESSAVON_FILE_TEST_MAIN(PortForwardLookTest)
#include "port_forward_look_test.moc"
