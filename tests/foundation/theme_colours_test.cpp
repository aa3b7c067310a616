// What a user reads on the dark and the light look: the colours are measured on the drawn
// pixels, as an eye would see them, not read back from the code that sets them.
#include "foundation/root_overlay.h"
#include "foundation/my_theme.h"
#include "foundation/toast.h"
#include "widgets/chat/chat_page.h"
#include "widgets/peers/peer_tab_strip.h"
#include "widgets/controls/button.h"
#include "pages/settings_tabs.h"
#include "widgets/cm/privilege_board.h"
#include "models/session/chat_model.h"
#include "models/cm/client.h"
#include "models/session/session.h"
#include "models/cm/server_model.h"
#include "support/session_fixture.h"
#include "support/client_record.h"
#include "tessavon_impl.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

double luminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most frequent colour of an image (its background) and the contrast against it of the
// pixel a reader sees best: the stroke of a text, the line of an edge.
struct Measure {
    QColor background;
    double best = 1.0;
};

Measure measure(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000];
    QRgb most = 0;
    int mostCount = -1;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > mostCount) {
            most = it.key();
            mostCount = it.value();
        }
    Measure m;
    m.background = QColor::fromRgb(most);
    for (auto it = counts.begin(); it != counts.end(); ++it)
        m.best = std::max(m.best, contrast(QColor::fromRgb(it.key()), m.background));
    return m;
}

// The contrast against its background of the text's strong pixels (the tenth part of the
// text's pixels that stand out most): thin strokes on a mid-grey bubble read grey even where
// a single pixel is black.
double strokeContrast(const QImage &image, const QColor &background)
{
    QList<double> strokes;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const double c = contrast(QColor::fromRgb(image.pixel(x, y)), background);
            if (c > 1.15)
                strokes << c;
        }
    if (strokes.isEmpty())
        return 1.0;
    std::sort(strokes.begin(), strokes.end());
    return strokes.at(strokes.size() * 9 / 10);
}

} // namespace

class ThemeColoursTest : public QObject {
    Q_OBJECT
    std::unique_ptr<SessionFixture> fx;

    static void bothLooks()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        CoreTestApi::instance().override(QStringLiteral("cm_check_clients_length"), QStringLiteral("[0, null]"), -1);
        fx = std::make_unique<SessionFixture>(DesktopType::cm);
        auto *session = new Session(*fx->window, std::nullopt, fx->window.get());
        setWindowSession(*fx->window, session);
        session->serverModel()->stopPolling();
    }
    void cleanup()
    {
        fx.reset();
        MyTheme::apply(*testServices(), ThemeMode::light);
    }

    // On the dark look a toast was grey text on light grey.
    void darkToastIsReadable()
    {
        MyTheme::apply(*testServices(), ThemeMode::dark);
        QWidget window;
        window.resize(400, 300);
        window.setAutoFillBackground(true);
        window.show();
        fx->window->rootOverlay().setOverlay(&window);
        showToast(*fx->window, QStringLiteral("Copied to the clipboard"));
        QLabel *toast = nullptr;
        QTRY_VERIFY((toast = window.findChild<QLabel *>(QStringLiteral("toast"))) && toast->isVisible());
        const QImage shot = window.grab(toast->geometry().adjusted(12, 8, -12, -8)).toImage();
        const Measure m = measure(shot);
        const double strokes = strokeContrast(shot, m.background);
        QVERIFY2(strokes >= 9.0, qPrintable(QStringLiteral("text strokes %1:1 on %2").arg(strokes).arg(m.background.name())));
    }

    // On the dark look the chat input's hint was dark blue on near-black.
    void darkChatHintIsReadable()
    {
        MyTheme::apply(*testServices(), ThemeMode::dark);
        ChatModel *chat = windowSession(*fx->window)->chatModel();
        chat->changeCurrentKey(MessageKey{QStringLiteral("p"), -1});
        ChatPage page(chat);
        page.resize(300, 400);
        page.show();
        auto *input = page.findChild<QPlainTextEdit *>(QStringLiteral("chatInput"));
        QTRY_VERIFY(input && input->isVisible());
        QVERIFY(!input->placeholderText().isEmpty());
        input->clearFocus();
        const QImage shot = input->viewport()->grab().toImage();
        const Measure m = measure(shot);
        QVERIFY2(m.best >= 4.5, qPrintable(QStringLiteral("hint %1:1 on %2").arg(m.best).arg(m.background.name())));
    }

    void outlinedButtonTextIsReadable_data() { bothLooks(); }
    // The outlined "Transfer file" button's text, the accent at two thirds over the ID box's
    // card, stood at 2.3:1 on the dark look and at 2.5:1 on the light one.
    void outlinedButtonTextIsReadable()
    {
        QFETCH(bool, dark);
        MyTheme::apply(*testServices(), dark ? ThemeMode::dark : ThemeMode::light);
        const ThemeData &t = MyTheme::current();
        QWidget box;
        box.setAutoFillBackground(true);
        QPalette p = box.palette();
        p.setColor(QPalette::Window, t.card);
        box.setPalette(p);
        auto *button = new Button(QStringLiteral("Transfer file"), {}, true, nullptr, &box);
        button->move(10, 10);
        button->resize(button->sizeHint());
        box.resize(button->width() + 20, button->height() + 20);
        box.show();
        QTRY_VERIFY(button->isVisible());
        // Inside the outline: the text on the card.
        const QImage shot = box.grab(button->geometry().adjusted(6, 4, -6, -4)).toImage();
        const Measure m = measure(shot);
        QCOMPARE(m.background, t.card);
        const double strokes = strokeContrast(shot, m.background);
        QVERIFY2(strokes >= 4.5, qPrintable(QStringLiteral("text strokes %1:1 on %2").arg(strokes).arg(m.background.name())));
        // From the theme's colours: the text colour over the card, as drawn.
        const QColor text = t.labelLarge;
        const double a = text.alphaF();
        const QColor drawn = QColor::fromRgbF(text.redF() * a + t.card.redF() * (1 - a), text.greenF() * a + t.card.greenF() * (1 - a),
                                              text.blueF() * a + t.card.blueF() * (1 - a));
        QVERIFY2(contrast(drawn, t.card) >= 4.5, qPrintable(QString::number(contrast(drawn, t.card))));
    }

    void unselectedPeerTabIconsStandOut_data() { bothLooks(); }
    // The unselected peer-tab icons stood at 1.6:1 on the dark look (dark blue on the dark
    // page) and at 1.5:1 on the light one (pale blue on a card).
    void unselectedPeerTabIconsStandOut()
    {
        QFETCH(bool, dark);
        MyTheme::apply(*testServices(), dark ? ThemeMode::dark : ThemeMode::light);
        const ThemeData &t = MyTheme::current();
        // From the theme's colours: on the page, on a card and on the hover of a tab.
        for (const QColor &under : {t.background, t.card, t.dark ? t.card.lighter(130) : t.hover})
            QVERIFY2(contrast(t.tabbar.tabIconUnselectedColor, under) >= 3.0,
                     qPrintable(QStringLiteral("%1:1 on %2").arg(contrast(t.tabbar.tabIconUnselectedColor, under)).arg(under.name())));
        // As drawn: the strip on the page, the recent tab current, the others not.
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette p = page.palette();
        p.setColor(QPalette::Window, t.background);
        page.setPalette(p);
        auto *strip = new PeerTabStrip(*fx->window, &page);
        strip->move(10, 10);
        strip->resize(PeerTabStrip::kItemWidth * 5, 36);
        page.resize(strip->width() + 20, strip->height() + 20);
        page.show();
        QTRY_VERIFY(strip->isVisible());
        // The second tab (favourites, not current): its icon, above where an underline would be.
        const QRect second(strip->x() + PeerTabStrip::kItemWidth, strip->y(), PeerTabStrip::kItemWidth, strip->height() - 3);
        const QImage shot = page.grab(second).toImage();
        const Measure m = measure(shot);
        QCOMPARE(m.background, t.background);
        QVERIFY2(m.best >= 3.0, qPrintable(QStringLiteral("icon %1:1 on %2").arg(m.best).arg(m.background.name())));
    }

    // On the dark look the permission board lost its outline against the page.
    void darkPermissionBoardHasAnOutline()
    {
        MyTheme::apply(*testServices(), ThemeMode::dark);
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette p = page.palette();
        p.setColor(QPalette::Window, MyTheme::current().background);
        page.setPalette(p);
        auto *column = new QVBoxLayout(&page);
        column->setContentsMargins(20, 20, 20, 20);
        const QJsonObject client = clientRecord({.id = 9});
        auto *board = new PrivilegeBoard(*fx->window, Client::fromJson(client), &page);
        column->addWidget(board);
        page.resize(420, 220);
        page.show();
        QTRY_VERIFY(board->isVisible());
        // A strip across the board's left edge, halfway down, away from its tiles.
        const QRect edge(board->x() - 6, board->y() + board->height() / 2, 10, 1);
        const QImage shot = page.grab(edge).toImage();
        const Measure m = measure(shot);
        QVERIFY2(m.best >= 1.5, qPrintable(QStringLiteral("edge %1:1 on %2").arg(m.best).arg(m.background.name())));
    }
};

TESSAVON_TEST_MAIN(ThemeColoursTest)
#include "theme_colours_test.moc"
