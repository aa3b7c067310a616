/*
 * Checks how the theme is read, stored and applied, and the colour and image helpers built around
 * it. A change in the main window goes to the stored option first, then to the core, while other
 * window types only apply the look. The applied look, its notifier and the application style
 * belong to the whole process and are not reset between cases. A notice is sent only when the look
 * really changes, so cases that count notices depend on the look left behind by the case before.
 */
#include "foundation/color_helpers.h"
#include "foundation/my_theme.h"
#include "foundation/platform_image.h"
#include "widgets/controls/platform_image_view.h"
#include "foundation/window_context.h"
#include "foundation/core_bridge.h"
#include "support/test_support.h"
#include "support/printable.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

// The two looks, the stored preference and the colour helpers.
class MyThemeTest : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowContext> _context;

    // Replaces the context of the running case and waits until its core bridge is ready. The
    // window type decides later whether a theme change is stored or only applied.
    WindowContext &freshContext(DesktopType type)
    {
        _context = std::make_unique<WindowContext>(testServices(), type);
        QCoro::waitFor(_context->coreBridge().init(type == DesktopType::main ? QStringLiteral("main") : QStringLiteral("cm")));
        return *_context;
    }

private slots:
    void init() { CoreTestApi::instance().reset(); }
    void cleanup() { _context.reset(); }

    void preferenceFromStoredOption_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("mode");
        QTest::newRow("unset") << "" << int(ThemeMode::system);
        QTest::newRow("light") << "light" << int(ThemeMode::light);
        QTest::newRow("dark") << "dark" << int(ThemeMode::dark);
        QTest::newRow("system") << "system" << int(ThemeMode::system);
        // Only the exact lower-case words count. Anything else is treated like an unset option.
        QTest::newRow("upper case") << "Dark" << int(ThemeMode::system);
        QTest::newRow("other") << "blue" << int(ThemeMode::system);
    }
    void preferenceFromStoredOption()
    {
        QFETCH(QString, stored);
        QFETCH(int, mode);
        auto &context = freshContext(DesktopType::main);
        CoreTestApi::instance().override(QStringLiteral("main_get_local_option"), QStringLiteral("[\"%1\", true]").arg(stored), 2);
        QCOMPARE(int(MyTheme::getThemeModePreference(context)), mode);
        const ThemeMode current = MyTheme::currentThemeMode(context);
        // The preference may be system, but the current mode is already resolved to light or dark,
        // so callers never have to handle the third value.
        QCOMPARE_NE(current, ThemeMode::system);
        if (mode == int(ThemeMode::system))
            QCOMPARE(current, MyTheme::systemIsDark() ? ThemeMode::dark : ThemeMode::light);
        else
            QCOMPARE(int(current), mode);
    }

    void changeInMainWindowStoresAndTellsTheCore_data()
    {
        QTest::addColumn<bool>("customClient");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("told");
        QTest::newRow("dark") << false << int(ThemeMode::dark) << "dark"
                              << "dark";
        QTest::newRow("light") << false << int(ThemeMode::light) << "light"
                               << "light";
        // Here the stored text and the text told to the core differ. A custom client stores the
        // word "system" itself.
        QTest::newRow("system, ordinary") << false << int(ThemeMode::system) << ""
                                          << "system";
        QTest::newRow("system, custom client") << true << int(ThemeMode::system) << "system"
                                               << "system";
    }
    void changeInMainWindowStoresAndTellsTheCore()
    {
        QFETCH(bool, customClient);
        QFETCH(int, mode);
        QFETCH(QString, stored);
        QFETCH(QString, told);
        auto &context = freshContext(DesktopType::main);
        auto &core = CoreTestApi::instance();
        core.override(QStringLiteral("is_custom_client"), customClient ? QStringLiteral("[true, true]") : QStringLiteral("[false, true]"));
        // Starting the bridge makes calls of its own kind, so the record is cleared right before
        // the change under test.
        core.clearCalls();
        QCoro::waitFor(MyTheme::changeDarkMode(context, ThemeMode(mode)));
        const auto set = core.callsOf(QStringLiteral("main_set_local_option"));
        QCOMPARE(set.size(), 1);
        QCOMPARE(set[0]["args"].toObject()["key"].toString(), QStringLiteral("theme"));
        QCOMPARE(set[0]["args"].toObject()["value"].toString(), stored);
        const auto change = core.callsOf(QStringLiteral("main_change_theme"));
        QCOMPARE(change.size(), 1);
        QCOMPARE(change[0]["args"].toObject()["dark"].toString(), told);
        // The store comes before the broadcast.
        QCOMPARE_LT(core.callNames().indexOf(QStringLiteral("main_set_local_option")), core.callNames().indexOf(QStringLiteral("main_change_theme")));
    }

    // Whatever keeps the theme stored (the texts of a start) reads it when told: after the store.
    void theStoreIsToldOnceTheThemeIsStored()
    {
        auto &context = freshContext(DesktopType::main);
        auto &core = CoreTestApi::instance();
        core.clearCalls();
        // The notifier outlives this case. Tying the connection to a local object ends it here,
        // before the captured locals are gone.
        QObject receiver;
        // -1 means the signal never came, and 0 would mean it came before the store. Only 1 shows
        // the right order.
        qsizetype storesWhenTold = -1;
        QObject::connect(&ThemeNotifier::instance(), &ThemeNotifier::themeStored, &receiver,
                         [&] { storesWhenTold = core.callsOf(QStringLiteral("main_set_local_option")).size(); });
        QCoro::waitFor(MyTheme::changeDarkMode(context, ThemeMode::light));
        QCOMPARE(storesWhenTold, 1);
    }

    void changeInOtherWindowsOnlyApplies()
    {
        auto &context = freshContext(DesktopType::cm);
        CoreTestApi::instance().clearCalls();
        QSignalSpy changed(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged);
        QCoro::waitFor(MyTheme::changeDarkMode(context, ThemeMode::dark));
        // One notice is right because the look was not already dark. Applying the look in place
        // sends none.
        QCOMPARE(changed.size(), 1);
        QVERIFY(MyTheme::isDark());
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("main_set_local_option")).isEmpty());
        QVERIFY(CoreTestApi::instance().callsOf(QStringLiteral("main_change_theme")).isEmpty());
    }

    void applyRepaintsOpenWidgetsFromThePalette()
    {
        QWidget window;
        auto *label = new QLabel(QStringLiteral("text"), &window);
        window.show();
        // The second window has no tie to the first, so both can follow only through the
        // application.
        QWidget otherWindow; // every open window follows at once
        auto *button = new QPushButton(QStringLiteral("OK"), &otherWindow);
        otherWindow.show();
        QSignalSpy changed(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged);
        // This has to be a real change for the count of 2 below. The case before leaves the dark
        // look in place, so a reordering of the slots can break the count.
        MyTheme::apply(*testServices(), ThemeMode::light);
        QCOMPARE(label->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
        // fromRgba is needed for the alpha: a QColor built straight from the number would be
        // opaque.
        QCOMPARE(MyTheme::color().toastBackground, QColor::fromRgba(0x99000000));
        QCOMPARE(MyTheme::tabbar().labelUnselectedColor, QColor::fromRgba(0xFF707070));
        MyTheme::apply(*testServices(), ThemeMode::dark);
        QCOMPARE(label->palette().color(QPalette::Window), QColor::fromRgba(0xFF18191E));
        QCOMPARE(button->palette().color(QPalette::ButtonText), MyTheme::darkTheme().outlinedButtonText);
        QCOMPARE(changed.size(), 2);
        // The argument of the signal tells whether the new look is dark.
        QCOMPARE(changed.last().first().toBool(), true);
        // Nearly opaque on the dark look: the translucent white over a dark window was mid grey,
        // and the thin black text on it read as grey.
        QCOMPARE(MyTheme::color().toastBackground, QColor::fromRgba(0xE6FFFFFF));
        QCOMPARE(MyTheme::tabbar().labelUnselectedColor, QColor::fromRgba(0xFFC0C0C0));
        QVERIFY(qApp->styleSheet().contains(QStringLiteral("tvButton")));
        // The tooltip delay, in milliseconds, comes from the application's style and not from the
        // palette or the style sheet.
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 1500);
        // Puts the light look back, since it would otherwise stay for the cases that follow.
        MyTheme::apply(*testServices(), ThemeMode::light);
    }

    // A fault that once happened: start-up applies the theme before the main window's widgets
    // exist and once more after, and the second time re-polished the whole window because the
    // check for "already in place" never matched.
    void applyingTheThemeInPlaceChangesNothing()
    {
        // Starts from dark so that the light look applied below is surely a change and gives
        // exactly one notice.
        MyTheme::apply(*testServices(), ThemeMode::dark);
        QWidget window;
        auto *label = new QLabel(QStringLiteral("text"), &window);
        window.show();
        QSignalSpy changed(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged);
        MyTheme::apply(*testServices(), ThemeMode::light);
        QCOMPARE(changed.size(), 1);
        // QApplication deletes its old style when a new one is set, which turns this pointer null.
        // A plain pointer could not show that.
        const QPointer<QStyle> style(QApplication::style());
        MyTheme::apply(*testServices(), ThemeMode::light);
        QCOMPARE(changed.size(), 1);
        QVERIFY(style); // a new style would re-polish every widget
        QCOMPARE(QApplication::style(), style.data());
        QCOMPARE(label->palette().color(QPalette::Window), QColor(0xFF, 0xFF, 0xFF));
    }

    void lerpIsFieldByField()
    {
        const auto &light = ColorThemeExtension::light();
        const auto &dark = ColorThemeExtension::dark();
        // At 0 the result is the theme itself and at 1 the other one. Without another theme it
        // stays as it is, whatever the position.
        QCOMPARE(light.lerp(&dark, 0), light);
        QCOMPARE(light.lerp(&dark, 1), dark);
        QCOMPARE(light.lerp(nullptr, 0.5), light);
        const auto half = light.lerp(&dark, 0.5);
        // Each channel goes from 255 to 0, so the middle is 127.5, rounded up to 0x80.
        QCOMPARE(half.toastText, QColor(0x80, 0x80, 0x80)); // white to black
        QCOMPARE(TabbarTheme::light().lerp(&TabbarTheme::dark(), 1), TabbarTheme::dark());
        QCOMPARE(TabbarTheme::light().lerp(nullptr, 1), TabbarTheme::light());
    }

    void str2color_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<uint>("argb");
        QTest::newRow("empty") << "" << 255 << 0xFF000000u;
        // The value fits a hash that multiplies by 31 and adds the character: 97 * 31 + 98 = 3105,
        // then 3105 * 31 + 99 = 96354, which is 0x017862. The alpha takes the top byte.
        QTest::newRow("abc") << "abc" << 255 << 0xFF017862u;
        QTest::newRow("alpha 127") << "abc" << 127 << 0x7F017862u;
        // By the same sum 122 * 31 + 122 = 3904, which is 0x0F40.
        QTest::newRow("zz") << "zz" << 255 << 0xFF000F40u;
        // The hash 0x1927C074 has bit 15 set: it is cleared.
        QTest::newRow("bit 15 cleared") << "peer1Windows" << 255 << 0xFF274074u;
    }
    void str2color()
    {
        QFETCH(QString, text);
        QFETCH(int, alpha);
        QFETCH(uint, argb);
        // The leading :: is needed because this slot has the same name as the function under test
        // and would hide it. Other slots here do the same.
        QCOMPARE(::str2color(text, alpha).rgba(), QRgb(argb));
        // Bit 15 is the top bit of the green channel, so green never exceeds 0x7F.
        QCOMPARE(::str2color(text, alpha).rgba() & 0x8000u, 0u);
    }

    void str2color2()
    {
        // A palette name wins in any letter case and even when that colour is already in use.
        QCOMPARE(::str2color2(QStringLiteral("Blue"), {0xFF2196F3}).rgba(), QRgb(0xFF2196F3));
        QCOMPARE(::str2color2(QStringLiteral("YELLOW")).rgba(), QRgb(0xFFFFEB3B));
        // "ab": 97 + 98 = 195, 195 % 12 = 3: orange; when orange is used, the first free one.
        QCOMPARE(::str2color2(QStringLiteral("ab")).rgba(), QRgb(0xFFFF9800));
        // Orange and red are taken. The search starts at the head of the palette, skips red and
        // stops at green.
        QCOMPARE(::str2color2(QStringLiteral("ab"), {0xFFFF9800, 0xFFF44336}).rgba(), QRgb(0xFF4CAF50));
        // When every colour is taken there is no free one, and the name's own colour is used
        // again. For "Ab" below the sum is 65 + 98 = 163, and 163 % 12 = 7 gives another place
        // than 3.
        const QList<QRgb> all{0xFFF44336, 0xFF4CAF50, 0xFF2196F3, 0xFFFF9800, 0xFF9C27B0, 0xFF9E9E9E,
                              0xFF00BCD4, 0xFFCDDC39, 0xFF009688, 0xFFF48FB1, 0xFF3F51B5, 0xFF795548};
        QCOMPARE(::str2color2(QStringLiteral("ab"), all).rgba(), QRgb(0xFFFF9800));
        // The letter case of a non-palette name counts for the sum.
        QCOMPARE_NE(::str2color2(QStringLiteral("Ab")), ::str2color2(QStringLiteral("ab")));
    }

    void svgColorPaintsCoverage()
    {
        // No colour means no effect object, so the picture keeps its own colours.
        QVERIFY(!svgColor(std::nullopt));
        QPixmap source(4, 4);
        // A new pixmap has undefined content, so the part not painted below has to be cleared
        // first.
        source.fill(Qt::transparent);
        {
            // The block ends the painter before the pixmap is used as a source.
            QPainter p(&source);
            p.fillRect(0, 0, 2, 4, Qt::black);
        }
        // Only the coverage of the source counts: the black half turns red and the empty half
        // stays transparent.
        const QImage out = svgColor(QColor(Qt::red))->apply(source).toImage();
        QCOMPARE(QColor(out.pixel(0, 0)), QColor(Qt::red));
        QCOMPARE(qAlpha(out.pixel(3, 0)), 0);
    }

    void disabledTextColor()
    {
        MyTheme::apply(*testServices(), ThemeMode::light);
        // Enabled text gets no colour of its own, so the caller keeps the normal one.
        QVERIFY(!::disabledTextColor(true));
        const QColor c = *::disabledTextColor(false);
        QCOMPARE(c.rgb() & 0xFFFFFF, 0u);
        // The alpha is 221 / 255 * 0.6, about 0.52. The tolerance allows for rounding when the
        // colour is stored.
        QCOMPARE_LT(qAbs(c.alphaF() - 0xDD / 255.0 * 0.6), 0.01);
    }

    void platformImageNames_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("name");
        QTest::newRow("Windows") << "Windows"
                                 << "win";
        QTest::newRow("Linux") << "Linux"
                               << "linux";
        // The letter case counts: lower-case "linux" is not recognised and falls to the default,
        // as an unknown system does.
        QTest::newRow("linux lower case") << "linux"
                                          << "win";
        QTest::newRow("Mac OS") << "Mac OS"
                                << "mac";
        QTest::newRow("Android") << "Android"
                                 << "android";
        QTest::newRow("other") << "BeOS"
                               << "win";
    }
    void platformImageNames()
    {
        QFETCH(QString, platform);
        QFETCH(QString, name);
        QCOMPARE(platformImageName(platform), name);
        // The image is made without a parent, so the test has to own it.
        std::unique_ptr<QWidget> image(getPlatformImage(platform, 40));
        QCOMPARE(image->size(), QSize(40, 40));
        // The name alone proves little, since a missing picture file would show only as an empty
        // image.
        QVERIFY(QFile::exists(image->property("assetPath").toString()));
    }

    void imagesLoad()
    {
        QCOMPARE(iconHardDrive().size(), QSize(200, 200));
        std::unique_ptr<QWidget> icon(loadIcon(32));
        QVERIFY(!static_cast<QLabel *>(icon.get())->pixmap().isNull());
        // Unlike an unknown name, which gets the default picture, an absent platform gives a label
        // without any picture.
        std::unique_ptr<QWidget> none(getPlatformImage(QString(), 24));
        QVERIFY(static_cast<QLabel *>(none.get())->pixmap().isNull());
    }
};

TESSAVON_TEST_MAIN(MyThemeTest)
#include "my_theme_test.moc"
