#include "support/test_support.h"
#include "support/printable.h"

#include "widgets/window/host_window.h"
#include "foundation/my_theme.h"
#include "foundation/observable.h"
#include "foundation/window_state.h"
#include "foundation/window_context.h"
#include "foundation/window_root.h"
#include "widgets/peers/all_peers_loader.h"
#include "widgets/peers/autocomplete_peer_list.h"
#include "widgets/peers/autocomplete_peer_tile.h"
#include "pages/connection_page.h"
#include "pages/main_window_keyboard.h"
#include "foundation/core_bridge.h"
#include "tessavon_impl.h"
#include "models/peers/peer_lists.h"
#include "base/background_work.h"
#include "foundation/multi_window_manager.h"

#include <QApplication>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QScopeGuard>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSet>
#include <QShortcut>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <QTimer>
#include <QWindow>
#include <QAbstractButton>

namespace {

// Counts the window states the platform reports back for a window.
class PlatformStateReports : public QObject {
public:
    explicit PlatformStateReports(QWindow *window) { window->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::WindowStateChange && event->spontaneous())
            ++count;
        return false;
    }
};

// Returns once every event posted before the call has been handled.
void handlePostedEvents()
{
    auto reached = std::make_shared<bool>(false);
    QTimer::singleShot(0, qApp, [reached] { *reached = true; });
    QTRY_VERIFY(*reached);
}

// Returns once the core has answered every load of the recent and discovered lists asked for
// so far (by the page, or by the window of an earlier test function). The core answers them in
// order, each with the list it holds: an answer that came after a list the test posted replaced
// that list. The reply to one more request of each comes after all of them.
void settleCoreLoads(WindowContext &window)
{
    TessavonImpl &bind = window.coreBridge().binding();
    awaitTask(bind.mainLoadRecentPeers());
    awaitTask(bind.mainLoadLanPeers());
}

// The core's load event of the recent list with these peers.
void postRecentPeers(const QJsonArray &list)
{
    QStringList ids;
    for (const QJsonValue &v : list)
        ids << v.toObject().value("id").toString();
    const QJsonObject event{
        {"name", "load_recent_peers"}, {"peers", QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))}, {"ids", ids.join(',')}};
    CoreTestApi::instance().postGlobalEvent("main", QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

QJsonArray manyPeers(int count)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"id", QString::number(100000000 + i)},
                                {"username", QStringLiteral("user%1").arg(i)},
                                {"hostname", QStringLiteral("host-%1").arg(i)},
                                {"platform", "Linux"}});
    return list;
}

// Counts the events of one kind a widget receives.
class EventCount : public QObject {
public:
    EventCount(QObject *watched, QEvent::Type type) : _type(type) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == _type)
            ++count;
        return false;
    }

private:
    QEvent::Type _type;
};

// A paint device that keeps, in its own coordinates, the bounds of every shape, image and
// rectangle drawn on it that shows (a shape with neither a visible outline nor a visible fill
// is left out, and so is text: a line's glyphs are laid out whatever the clip).
class ShapeBounds : public QPaintDevice {
public:
    explicit ShapeBounds(QSize size) : _size(size) { _engine.bounds = &bounds; }
    QPaintEngine *paintEngine() const override { return &_engine; }
    QList<QRectF> bounds;

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return _size.width();
        case PdmHeight:
            return _size.height();
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        QList<QRectF> *bounds = nullptr;
        QTransform transform;
        QPen pen;
        QBrush brush;
        bool begin(QPaintDevice *) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState &state) override
        {
            if (state.state() & QPaintEngine::DirtyTransform)
                transform = state.transform();
            if (state.state() & QPaintEngine::DirtyPen)
                pen = state.pen();
            if (state.state() & QPaintEngine::DirtyBrush)
                brush = state.brush();
        }
        bool shows() const
        {
            const bool outline = pen.style() != Qt::NoPen && (pen.brush().style() != Qt::SolidPattern || pen.color().alpha() > 0);
            const bool fill = brush.style() != Qt::NoBrush && (brush.style() != Qt::SolidPattern || brush.color().alpha() > 0);
            return outline || fill;
        }
        void add(const QRectF &r) { *bounds << transform.mapRect(r); }
        void addShape(const QRectF &r)
        {
            if (shows())
                add(r);
        }
        void drawPath(const QPainterPath &path) override { addShape(path.controlPointRect()); }
        void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
        {
            addShape(QPolygonF(QList<QPointF>(points, points + count)).boundingRect());
        }
        void drawRects(const QRectF *rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                addShape(rects[i]);
        }
        void drawRects(const QRect *rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                addShape(QRectF(rects[i]));
        }
        void drawLines(const QLineF *lines, int count) override
        {
            for (int i = 0; i < count; ++i)
                addShape(QRectF(lines[i].p1(), lines[i].p2()).normalized());
        }
        void drawEllipse(const QRectF &r) override { addShape(r); }
        void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override { add(r); }
        void drawTiledPixmap(const QRectF &r, const QPixmap &, const QPointF &) override { add(r); }
        void drawImage(const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override { add(r); }
        void drawTextItem(const QPointF &, const QTextItem &) override {}
    };
    QSize _size;
    mutable Engine _engine;
};

struct ConnectLog {
    QStringList ids;
    QList<bool> fileTransfer;
};

} // namespace

class ConnectionPageTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<WindowContext> window;

    std::unique_ptr<ConnectionPage> makePage(ConnectLog *log = nullptr)
    {
        auto page = std::make_unique<ConnectionPage>(*window);
        if (log) {
            page->setConnectFunction([log](const QString &id, bool isFileTransfer) {
                log->ids << id;
                log->fileTransfer << isFileTransfer;
            });
        }
        page->resize(700, 500);
        page->show();
        return page;
    }

    // A page whose start is over: it asks the core for the last remote ID and fills the field
    // with it on a later turn, which would overwrite what a test typed before.
    void makeSettledPage(std::unique_ptr<ConnectionPage> &page)
    {
        CoreTestApi::instance().override("main_get_last_remote_id", "[0, \"987654321\"]");
        page = makePage();
        QTRY_COMPARE(page->idController().text(), QStringLiteral("987 654 321"));
    }

    // A page in an active host window with its ID field focused and the given recent peers
    // merged.
    void focusedPageInHost(HostWindow &host, const QJsonArray &recent, ConnectionPage **out, ConnectLog *log = nullptr)
    {
        *out = nullptr;
        window->setHostWindow(&host.shell());
        auto *page = new ConnectionPage(*window);
        if (log)
            page->setConnectFunction([log](const QString &id, bool isFileTransfer) {
                log->ids << id;
                log->fileTransfer << isFileTransfer;
            });
        host.setContent(page);
        host.resize(900, 700);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        // The start asks for the last remote ID; let it settle before typing.
        QTRY_COMPARE_GT_WITH_TIMEOUT(CoreTestApi::instance().callsOf("main_get_last_remote_id").size(), 0, 5000);
        handlePostedEvents();
        QLineEdit *field = page->idField();
        field->clear();
        page->idController().setText(QString());
        field->setFocus();
        QTRY_VERIFY_WITH_TIMEOUT(page->peerLoader().isPeersLoaded, 5000);
        // The discovered computers of the scenario come in as well.
        QTRY_VERIFY_WITH_TIMEOUT(!PeerLists::of(*window).discovered().peers.isEmpty(), 5000);
        settleCoreLoads(*window);
        postRecentPeers(recent);
        const qsizetype expected = recent.size() + PeerLists::of(*window).discovered().peers.size();
        QTRY_VERIFY_WITH_TIMEOUT(page->peerLoader().peers.size() == expected && !page->peerLoader().isMerging(), 10000);
        *out = page;
    }

private slots:
    void init()
    {
        CoreTestApi::instance().reset();
        window = startedWindow();
        CoreTestApi::instance().clearCalls();
    }
    void cleanup()
    {
        guiSliceBudgetNs() = 6'000'000;
        if (window)
            window->setHostWindow(nullptr);
        window.reset();
    }

    void suggestionsFollowTheQuery_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<QStringList>("expectedIds");
        QTest::newRow("empty") << "" << true << QStringList{};
        QTest::newRow("number with spaces") << "123 45" << true << QStringList{"123456789"};
        QTest::newRow("alias lower-cased") << "OFFICE" << true << QStringList{"555000111"};
        QTest::newRow("user name") << "ann" << true << QStringList{"123456789"};
        QTest::newRow("host name") << "lab" << true << QStringList{"555000111"};
        QTest::newRow("in list order") << "5" << true << QStringList{"123456789", "555000111"};
        QTest::newRow("nothing matches") << "zzz" << true << QStringList{};
        QTest::newRow("not loaded: placeholder") << "1" << false << QStringList{""};
    }
    void suggestionsFollowTheQuery()
    {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(QStringList, expectedIds);
        const QList<SuggestionPeer> peers{{"123456789", "anna", "desk", ""}, {"555000111", "", "lab-pc", "Office"}};
        QStringList ids;
        for (const SuggestionPeer &p : idSuggestions(text, peers, known))
            ids << p.id;
        QCOMPARE(ids, expectedIds);
    }

    void suggestionBoxHeightByCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("height");
        QTest::newRow("1") << 1 << 52;
        QTest::newRow("2") << 2 << 100;
        QTest::newRow("3") << 3 << 146;
        QTest::newRow("4") << 4 << 193;
        QTest::newRow("5 capped") << 5 << 200;
        QTest::newRow("6 capped") << 6 << 200;
    }
    void suggestionBoxHeightByCount()
    {
        QFETCH(int, count);
        QFETCH(int, height);
        QCOMPARE(suggestionBoxHeight(count), height);
    }

    void typingDigitsGroupsThemAndConnectPassesTheBareId()
    {
        ConnectLog log;
        auto page = makePage(&log);
        QLineEdit *field = page->findChild<QLineEdit *>("remoteIdField");
        QVERIFY(field);
        field->clear();
        page->idController().setText(QString());
        field->setFocus();
        QTest::keyClicks(field, "123");
        QCOMPARE(field->text(), QStringLiteral("123"));
        QTest::keyClick(field, Qt::Key_4);
        // The fourth digit regroups the text and the caret stays after what was typed.
        QCOMPARE(field->text(), QStringLiteral("1 234"));
        QCOMPARE(field->cursorPosition(), 5);
        QTest::keyClicks(field, "56789");
        QCOMPARE(field->text(), QStringLiteral("123 456 789"));
        QCOMPARE(page->idController().text(), QStringLiteral("123 456 789"));

        QTest::mouseClick(page->findChild<QAbstractButton *>("connectButton"), Qt::LeftButton);
        QTest::mouseClick(page->findChild<QAbstractButton *>("transferFileButton"), Qt::LeftButton);
        QCOMPARE(log.ids, (QStringList{"123456789", "123456789"}));
        QCOMPARE(log.fileTransfer, (QList<bool>{false, true}));
    }

    // The field selects its whole text when the user focuses it, so that what is typed next
    // replaces the ID there. A window that comes back to the front (the user switched to
    // another window and back) gave the focus back to the field as a new focus and selected
    // the ID half typed: the next digit replaced it.
    void focusBackInTheFieldKeepsOrSelectsTheText_data()
    {
        QTest::addColumn<bool>("byWindow");
        QTest::addColumn<QString>("expected");
        QTest::newRow("window back to the front: typing goes on") << true << QStringLiteral("222 333 444");
        QTest::newRow("the user focuses the field: typing replaces") << false << QStringLiteral("444");
    }
    void focusBackInTheFieldKeepsOrSelectsTheText()
    {
        QFETCH(bool, byWindow);
        QFETCH(QString, expected);
        HostWindow host;
        ConnectionPage *page = nullptr;
        focusedPageInHost(host, manyPeers(2), &page);
        QVERIFY(page);
        QLineEdit *field = page->idField();
        QTest::keyClicks(field, "222333");
        QCOMPARE(field->text(), QStringLiteral("222 333"));
        if (byWindow) {
            QWidget other;
            other.resize(200, 100);
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
            QTRY_VERIFY(!field->hasFocus());
            host.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&host));
        } else {
            field->clearFocus();
            field->setFocus(Qt::MouseFocusReason);
        }
        QTRY_VERIFY(field->hasFocus());
        handlePostedEvents();
        QTest::keyClicks(field, "444");
        QCOMPARE(field->text(), expected);
        window->setHostWindow(nullptr);
    }

    void typingANameKeepsItAsTyped()
    {
        auto page = makePage();
        QLineEdit *field = page->findChild<QLineEdit *>("remoteIdField");
        field->clear();
        page->idController().setText(QString());
        field->setFocus();
        QTest::keyClicks(field, "my host 12");
        QCOMPARE(field->text(), QStringLiteral("my host 12"));
        QCOMPARE(page->idController().text(), QStringLiteral("my host 12"));
    }

    void enterConnects()
    {
        ConnectLog log;
        auto page = makePage(&log);
        QLineEdit *field = page->findChild<QLineEdit *>("remoteIdField");
        field->clear();
        page->idController().setText(QString());
        field->setFocus();
        QTest::keyClicks(field, "4455");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(log.ids, QStringList{"4455"});
        QCOMPARE(log.fileTransfer, QList<bool>{false});
    }

    void blankIdOpensNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces only") << "    ";
    }
    void blankIdOpensNothing()
    {
        QFETCH(QString, id);
        // Through the real connect entry: nothing reaches the core or the window manager.
        std::unique_ptr<ConnectionPage> page;
        makeSettledPage(page);
        if (QTest::currentTestFailed())
            return;
        page->idController().setText(id);
        CoreTestApi::instance().clearCalls();
        QTest::mouseClick(page->findChild<QAbstractButton *>("connectButton"), Qt::LeftButton);
        QTest::mouseClick(page->findChild<QAbstractButton *>("transferFileButton"), Qt::LeftButton);
        QVERIFY(window->multiWindowManager().activeWindowIds().isEmpty());
        // A real ID connects after them: once its request is there, any request the blank
        // presses made would be there before it.
        page->idController().setText(QStringLiteral("123 456 789"));
        QTest::mouseClick(page->findChild<QAbstractButton *>("connectButton"), Qt::LeftButton);
        QTRY_VERIFY(!CoreTestApi::instance().callsOf("main_handle_relay_id").isEmpty());
        const QList<QJsonObject> requests = CoreTestApi::instance().callsOf("main_handle_relay_id");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().value("args").toObject().value("id").toString(), QStringLiteral("123456789"));
    }

    void connectHandsTheIdToTheConnectEntry()
    {
        std::unique_ptr<ConnectionPage> page;
        makeSettledPage(page);
        if (QTest::currentTestFailed())
            return;
        page->idController().setText(QStringLiteral("123 456 789"));
        CoreTestApi::instance().clearCalls();
        QTest::mouseClick(page->findChild<QAbstractButton *>("connectButton"), Qt::LeftButton);
        QTRY_COMPARE(CoreTestApi::instance().callsOf("main_handle_relay_id").size(), 1);
        QCOMPARE(CoreTestApi::instance().callsOf("main_handle_relay_id").first().value("args").toObject().value("id").toString(),
                 QStringLiteral("123456789"));
    }

    void lastRemoteIdFillsAnEmptyField()
    {
        CoreTestApi::instance().override("main_get_last_remote_id", "[0, \"987654321\"]");
        auto page = makePage();
        QTRY_COMPARE(page->idController().text(), QStringLiteral("987 654 321"));
        QCOMPARE(page->findChild<QLineEdit *>("remoteIdField")->text(), QStringLiteral("987 654 321"));
    }

    // On a busy start the core's answer with the last remote ID came after the user had begun
    // typing: it replaced the digits typed, and the Backspaces after them edited nothing.
    void lastRemoteIdNeverReplacesWhatTheUserTyped_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no last ID, digits typed") << ""
                                                  << "41"
                                                  << "41";
        QTest::newRow("a last ID, digits typed") << "987654321"
                                                 << "41"
                                                 << "41";
        QTest::newRow("a last ID, a digit typed and erased") << "987654321"
                                                             << "4\b"
                                                             << "";
    }
    void lastRemoteIdNeverReplacesWhatTheUserTyped()
    {
        QFETCH(QString, last);
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        const QString op = QStringLiteral("main_get_last_remote_id");
        CoreTestApi::instance().override(op, QStringLiteral("[0, \"%1\"]").arg(last));
        CoreTestApi::instance().hold(op, true);
        auto release = qScopeGuard([op] { CoreTestApi::instance().hold(op, false); });
        LogCapture log;
        auto page = makePage();
        QTRY_VERIFY(!CoreTestApi::instance().callsOf(op).isEmpty());
        QLineEdit *field = page->idField();
        field->setFocus();
        QTest::keyClicks(field, keys);
        const QString typed = field->text();
        QCOMPARE(QString(typed).remove(u' '), expected);
        // The answer comes now: the page says it kept the field (or, before, replaced the text).
        CoreTestApi::instance().hold(op, false);
        QTRY_VERIFY(log.contains(QStringLiteral("last remote ID not filled in")) || field->text() != typed);
        handlePostedEvents();
        QCOMPARE(field->text(), typed);
        QCOMPARE(QString(page->idController().text()).remove(u' '), expected);
    }

    // The field holds the last remote ID and the keyboard comes into it with a key in the same
    // turn (a busy start: the window hands the keyboard over with the key that asked for it).
    // Before, the ID was only selected on the next turn and the key was added to it. The key
    // replaces the old ID, and the keys after it add to what it typed.
    void aKeyComingWithTheKeyboardReplacesAnOldId_data()
    {
        QTest::addColumn<Qt::FocusReason>("reason");
        QTest::newRow("handed over by the window") << Qt::ActiveWindowFocusReason;
        QTest::newRow("handed over by the program") << Qt::OtherFocusReason;
        QTest::newRow("a click, its key before the next turn") << Qt::MouseFocusReason;
    }
    void aKeyComingWithTheKeyboardReplacesAnOldId()
    {
        QFETCH(Qt::FocusReason, reason);
        std::unique_ptr<ConnectionPage> page;
        makeSettledPage(page);
        if (QTest::currentTestFailed())
            return;
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        QLineEdit *field = page->idField();
        field->clearFocus();
        handlePostedEvents();
        QVERIFY(!field->hasFocus());
        field->setFocus(reason);
        QVERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_5);
        QCOMPARE(field->text(), QStringLiteral("5"));
        handlePostedEvents();
        QTest::keyClick(field, Qt::Key_6);
        QCOMPARE(field->text(), QStringLiteral("56"));
    }

    // The same through the main window's keyboard: a key typed where the window put the focus
    // itself, before the decision's turn, goes on to the ID field, and replaces the last ID.
    void aKeyTheWindowSendsOnReplacesTheLastId()
    {
        CoreTestApi::instance().override("main_get_last_remote_id", "[0, \"987654321\"]");
        HostWindow host;
        window->setHostWindow(&host.shell());
        auto release = qScopeGuard([this] { window->setHostWindow(nullptr); });
        auto *page = new ConnectionPage(*window);
        // Where the toolkit may put the keyboard at the window's activation.
        auto *elsewhere = new QLineEdit(page);
        host.setContent(page);
        host.resize(900, 700);
        MainWindowKeyboard *keyboard = MainWindowKeyboard::of(&host);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QLineEdit *field = page->idField();
        QTRY_COMPARE(field->text(), QStringLiteral("987 654 321"));
        elsewhere->setFocus(Qt::OtherFocusReason);
        handlePostedEvents();
        QCOMPARE(QApplication::focusWidget(), elsewhere);
        // The window activated anew; the key comes before the decision's turn.
        keyboard->reconsider();
        QTest::keyClick(elsewhere, Qt::Key_5);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(elsewhere->text(), QString());
        QCOMPARE(field->text(), QStringLiteral("5"));
        handlePostedEvents();
        QTest::keyClick(field, Qt::Key_6);
        QCOMPARE(field->text(), QStringLiteral("56"));
    }

    void focusingAnEmptyFieldOpensNoBoxAndLoadsThePeers()
    {
        // The suggestions merge every list the window knows; focusing asks the core for the
        // recent and discovered lists and merges at once, so no loading row is left over.
        CoreTestApi::instance().clearCalls();
        auto page = makePage();
        QLineEdit *field = page->findChild<QLineEdit *>("remoteIdField");
        field->clear();
        page->idController().setText(QString());
        field->setFocus();
        QTRY_VERIFY(page->peerLoader().isPeersLoaded);
        QVERIFY(!page->suggestionBox() || !page->suggestionBox()->isVisible());
        QTRY_VERIFY(!CoreTestApi::instance().callsOf("main_load_recent_peers").isEmpty());
    }

    void loadedPeersAreSuggestedAndTakingOneFillsTheField()
    {
        auto page = makePage();
        QLineEdit *field = page->findChild<QLineEdit *>("remoteIdField");
        field->clear();
        page->idController().setText(QString());
        field->setFocus();
        QTRY_VERIFY(page->peerLoader().isPeersLoaded);
        settleCoreLoads(*window);
        const QJsonArray list{QJsonObject{{"id", "111222333"}, {"alias", "Office"}}, QJsonObject{{"id", "444555666"}, {"hostname", "lab"}}};
        const QJsonObject event{{"name", "load_recent_peers"},
                                {"peers", QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))},
                                {"ids", "111222333,444555666"}};
        CoreTestApi::instance().postGlobalEvent("main", QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
        // The discovered computers of the scenario are merged too.
        QTRY_VERIFY(peerIds(page->peerLoader().peers).contains("444555666"));
        QTest::keyClicks(field, "off");
        QCOMPARE(page->suggestions().size(), 1);
        QVERIFY(page->suggestionBox()->isVisible());
        QCOMPARE(page->suggestionBox()->height(), 52);
        page->selectSuggestion(page->suggestions().first());
        QCOMPARE(page->idController().text(), QStringLiteral("111 222 333"));
        QCOMPARE(field->text(), QStringLiteral("111 222 333"));
        QVERIFY(!page->suggestionBox()->isVisible());
    }

    // Escape once left the suggestion box open over the page.
    void escapeClosesTheSuggestionsAndKeepsTheText()
    {
        HostWindow host;
        window->setHostWindow(&host.shell());
        auto *page = new ConnectionPage(*window);
        host.setContent(page);
        host.resize(900, 600);
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        QLineEdit *field = page->findChild<QLineEdit *>("remoteIdField");
        field->clear();
        page->idController().setText(QString());
        field->setFocus();
        QTRY_VERIFY(page->peerLoader().isPeersLoaded);
        settleCoreLoads(*window);
        const QJsonArray list{QJsonObject{{"id", "111222333"}, {"alias", "Office"}}, QJsonObject{{"id", "444555666"}, {"alias", "Offsite"}}};
        const QJsonObject event{{"name", "load_recent_peers"},
                                {"peers", QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))},
                                {"ids", "111222333,444555666"}};
        CoreTestApi::instance().postGlobalEvent("main", QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
        // The discovered computers of the scenario are merged too.
        QTRY_VERIFY(peerIds(page->peerLoader().peers).contains("444555666"));
        // A shortcut of the window that also listens to Escape does not take the key while
        // the suggestions are open.
        int shortcutFired = 0;
        auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &host);
        connect(shortcut, &QShortcut::activated, &host, [&shortcutFired] { ++shortcutFired; });

        QTest::keyClicks(field, "off");
        QTRY_VERIFY(page->suggestionBox() && page->suggestionBox()->isVisible());
        QCOMPARE(page->suggestions().size(), 2);
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!page->suggestionBox()->isVisible());
        QCOMPARE(field->text(), QStringLiteral("off"));
        QCOMPARE(page->idController().text(), QStringLiteral("off"));
        QVERIFY(field->hasFocus());
        QCOMPARE(shortcutFired, 0);

        // The next edit narrows the suggestions and shows them again.
        QTest::keyClicks(field, "i");
        QTRY_VERIFY(page->suggestionBox()->isVisible());
        QCOMPARE(page->suggestions().size(), 1);
        QCOMPARE(field->text(), QStringLiteral("offi"));

        // With the box closed, Escape is the window's again.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!page->suggestionBox()->isVisible());
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(shortcutFired, 1);
        QCOMPARE(field->text(), QStringLiteral("offi"));
        window->setHostWindow(nullptr);
    }

    // Thousands of matches were built as thousands of rows squeezed into the box, and the
    // search held up the window: now only the rows on screen exist, at full height, the box
    // scrolls to every match, and a long list is searched in slices.
    void manySuggestionsScrollAtFullRowHeight()
    {
        HostWindow host;
        ConnectionPage *page = nullptr;
        focusedPageInHost(host, manyPeers(10000), &page);
        QVERIFY(page);
        guiSliceBudgetNs() = 0; // every slice as short as it can be
        QTest::keyClick(page->idField(), '1');
        QVERIFY(page->isSearchingSuggestions());
        QTRY_VERIFY(!page->isSearchingSuggestions());
        const PeerList all = idSuggestions(QStringLiteral("1"), page->peerLoader().peers, true);
        QCOMPARE(peerIds(page->suggestions()), peerIds(all));
        QCOMPARE_GT(all.size(), 5000);
        QFrame *box = page->suggestionBox();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->height(), 200);
        auto visibleTiles = [box] {
            QList<AutocompletePeerTile *> shown;
            for (AutocompletePeerTile *t : box->findChildren<AutocompletePeerTile *>())
                if (t->isVisible())
                    shown << t;
            return shown;
        };
        QCOMPARE_LE(box->findChildren<AutocompletePeerTile *>().size(), 6);
        for (AutocompletePeerTile *t : visibleTiles())
            QCOMPARE(t->height(), 47);
        QCOMPARE(visibleTiles().first()->peer()->id, all.first()->id);
        // The last match is reached by scrolling, on a row of its own.
        QScrollBar *bar = page->suggestionList()->verticalScrollBar();
        QCOMPARE(bar->maximum(), int(all.size()) * 47 - page->suggestionList()->viewport()->height());
        bar->setValue(bar->maximum());
        AutocompletePeerTile *last = page->suggestionList()->tiles().last();
        QCOMPARE(last->peer()->id, all.last()->id);
        QCOMPARE(last->geometry().bottom(), page->suggestionList()->viewport()->height() - 1);
        QCOMPARE_LE(box->findChildren<AutocompletePeerTile *>().size(), 6);
        // A row that scrolled into view takes its own peer when clicked.
        QTest::mouseClick(last, Qt::LeftButton, {}, last->rect().center());
        QCOMPARE(page->idController().text(), formatID(all.last()->id));
    }

    // Each slice of a long search handed the matches found so far to the box, which shared
    // them, so the next slice's first match copied all of them again (with most IDs matching,
    // copies growing with every slice); and each slice set the box's style sheet again, which
    // restyled every row, and raised it. Now a slice adds its matches where the ones before
    // lie, for the page and for the rows alike, and the box keeps its style and place.
    void aSliceAddsItsMatchesWithoutCopyingThoseBefore()
    {
        HostWindow host;
        ConnectionPage *page = nullptr;
        focusedPageInHost(host, manyPeers(10000), &page);
        QVERIFY(page);
        guiSliceBudgetNs() = 0; // every slice as short as it can be
        auto *timer = page->findChild<QTimer *>(QStringLiteral("suggestionSearch"));
        QVERIFY(timer);
        QSet<const void *> pageLists, rowLists;
        int slices = 0;
        // Connected after the page's own slice: sees each slice's outcome.
        connect(timer, &QTimer::timeout, page, [&] {
            if (!page->isSearchingSuggestions())
                return;
            ++slices;
            pageLists.insert(page->suggestions().constData());
            rowLists.insert(page->suggestionList()->peers().constData());
        });
        QTest::keyClick(page->idField(), '1');
        QVERIFY(page->isSearchingSuggestions());
        QFrame *box = page->suggestionBox();
        QVERIFY(box && box->isVisible());
        EventCount restyled(box, QEvent::StyleChange);
        EventCount raised(box, QEvent::ZOrderChange);
        QTRY_VERIFY(!page->isSearchingSuggestions());
        QVERIFY2(slices >= 5, qPrintable(QString::number(slices)));
        QCOMPARE(restyled.count, 0);
        QCOMPARE(raised.count, 0);
        QCOMPARE(pageLists.size(), 1);
        QCOMPARE(rowLists.size(), 1);
        const PeerList all = idSuggestions(QStringLiteral("1"), page->peerLoader().peers, true);
        QCOMPARE(peerIds(page->suggestions()), peerIds(all));
        QCOMPARE(peerIds(page->suggestionList()->peers()), peerIds(all));
        // A change of theme while the box shows still reaches it.
        const QString before = box->styleSheet();
        const bool wasDark = MyTheme::isDark();
        const auto restoreTheme = qScopeGuard([wasDark] { MyTheme::apply(*testServices(), wasDark ? ThemeMode::dark : ThemeMode::light); });
        MyTheme::apply(*testServices(), wasDark ? ThemeMode::light : ThemeMode::dark);
        QCOMPARE_NE(box->styleSheet(), before);
    }

    // Escape closed the box while a long search went on, and the search's next slice opened
    // it again.
    void escapeDuringALongSearchKeepsTheBoxClosed()
    {
        HostWindow host;
        ConnectionPage *page = nullptr;
        focusedPageInHost(host, manyPeers(10000), &page);
        QVERIFY(page);
        guiSliceBudgetNs() = 0; // every slice as short as it can be
        QTest::keyClick(page->idField(), '1');
        QVERIFY(page->isSearchingSuggestions());
        QVERIFY(page->suggestionBox()->isVisible());
        QTest::keyClick(page->idField(), Qt::Key_Escape);
        QVERIFY(!page->suggestionBox()->isVisible());
        QTRY_VERIFY(!page->isSearchingSuggestions());
        handlePostedEvents();
        QVERIFY(!page->suggestionBox()->isVisible());
        QCOMPARE(page->idField()->text(), QStringLiteral("1"));
        // The next edit searches the whole list again and shows every match.
        QTest::keyClick(page->idField(), '0');
        QTRY_VERIFY(!page->isSearchingSuggestions());
        QVERIFY(page->suggestionBox()->isVisible());
        QCOMPARE(peerIds(page->suggestions()), peerIds(idSuggestions(QStringLiteral("10"), page->peerLoader().peers, true)));
    }

    // When the loader's merge of a long list ended, the suggestions were searched in the same
    // turn, on top of the merge's own last slice: the search now starts on the next turn,
    // while a keystroke is still answered at once.
    void aNewLongListIsSearchedFromTheNextTurn()
    {
        HostWindow host;
        ConnectionPage *page = nullptr;
        focusedPageInHost(host, manyPeers(10000), &page);
        QVERIFY(page);
        const auto restore = qScopeGuard([] { guiSliceBudgetNs() = 6'000'000; });
        guiSliceBudgetNs() = 3'600'000'000'000; // an hour: any search ends in its first slice
        QTest::keyClick(page->idField(), '1');
        QVERIFY(!page->isSearchingSuggestions());
        const PeerList typed = page->suggestions();
        QCOMPARE_GT(typed.size(), 5000);
        page->peerLoader().mergeAllPeers(); // the list merged again, ending in this turn
        QVERIFY(page->isSearchingSuggestions());
        QCOMPARE(peerIds(page->suggestions()), peerIds(typed)); // the box keeps what it showed
        QTRY_VERIFY(!page->isSearchingSuggestions());
        QCOMPARE(peerIds(page->suggestions()), peerIds(idSuggestions(QStringLiteral("1"), page->peerLoader().peers, true)));
    }

    // An online answer merged and searched the suggestions again, which lost the row the
    // arrow keys stood on whenever a peer came or went: now it only changes the dot.
    void anOnlineAnswerKeepsTheHighlightedSuggestion()
    {
        HostWindow host;
        ConnectionPage *page = nullptr;
        focusedPageInHost(host, manyPeers(20), &page);
        QVERIFY(page);
        QTest::keyClick(page->idField(), '1');
        QTRY_VERIFY(!page->isSearchingSuggestions() && page->suggestions().size() >= 20);
        QTest::keyClick(page->idField(), Qt::Key_Down);
        QTest::keyClick(page->idField(), Qt::Key_Down);
        AutocompletePeerList *list = page->suggestionList();
        QCOMPARE(list->currentRow(), 1);
        const PeerPtr highlighted = list->currentPeer();
        PeerLists &lists = PeerLists::of(*window);
        const auto holds = [&highlighted](const Peers &l) { return l.peers.contains(highlighted); };
        Peers &owner = holds(lists.recent()) ? lists.recent() : lists.discovered();
        QVERIFY(holds(owner));
        const bool wasOnline = highlighted->online;
        owner.updateOnlineState({{"onlines", wasOnline ? QString() : highlighted->id}, {"offlines", wasOnline ? highlighted->id : QString()}});
        handlePostedEvents();
        QCOMPARE(highlighted->online, !wasOnline);
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(list->currentPeer(), highlighted);
        QVERIFY(!page->isSearchingSuggestions());
    }

    // A list loaded again (the recent sessions, the discovered computers, a group or an
    // address book) is merged into new copies and searched again for the same text: that
    // search started the box over at its top, so the row the arrow keys stood on was lost
    // whenever a list came in while the user walked the suggestions.
    void aListLoadedAgainKeepsTheHighlightedSuggestion_data()
    {
        QTest::addColumn<int>("peers");
        QTest::newRow("searched at once") << 20;
        QTest::newRow("searched in slices") << 10000;
    }
    void aListLoadedAgainKeepsTheHighlightedSuggestion()
    {
        QFETCH(int, peers);
        HostWindow host;
        ConnectionPage *page = nullptr;
        focusedPageInHost(host, manyPeers(peers), &page);
        QVERIFY(page);
        // Only recent peers match: the rows are records that the load replaces.
        QTest::keyClicks(page->idField(), QStringLiteral("1000000"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isSearchingSuggestions() && page->suggestions().size() >= 20, 20000);
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(page->idField(), Qt::Key_Down);
        QTest::keyClick(page->idField(), Qt::Key_Up);
        AutocompletePeerList *list = page->suggestionList();
        QCOMPARE(list->currentRow(), 1);
        const PeerPtr before = list->currentPeer();
        const PeerPtr oldRecent = PeerLists::of(*window).recent().peers.first();
        postRecentPeers(manyPeers(peers));
        // Merged and searched again: the suggestions hold the new records of the same peers.
        QTRY_COMPARE_NE_WITH_TIMEOUT(PeerLists::of(*window).recent().peers.first(), oldRecent, 20000);
        const PeerPtr newRecent = PeerLists::of(*window).recent().peers.first();
        QTRY_VERIFY_WITH_TIMEOUT(page->peerLoader().peers.contains(newRecent) && !page->isSearchingSuggestions(), 20000);
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(list->currentPeer()->id, before->id);
        QCOMPARE_NE(list->currentPeer(), before);
        // The highlight is drawn on the new record's row.
        const QList<AutocompletePeerTile *> shown = list->tiles();
        QVERIFY(std::any_of(shown.cbegin(), shown.cend(),
                            [&](AutocompletePeerTile *t) { return t->isHighlighted() && t->peer() == page->suggestions().at(1); }));
    }

    // The suggestions replaced by a new search may hold the last references to the records
    // of a former list (tens of thousands of copies after a group refresh): they were freed
    // on the window's thread in the middle of the search. Records that note the thread they
    // die on show that none but the rows on screen dies there now.
    void replacedSuggestionsAreLetGoOfOffTheWindowsThread()
    {
        HostWindow host;
        ConnectionPage *page = nullptr;
        focusedPageInHost(host, manyPeers(2), &page);
        QVERIFY(page);
        const auto restore = qScopeGuard([] { guiSliceBudgetNs() = 6'000'000; });
        guiSliceBudgetNs() = 3'600'000'000'000; // an hour: any search ends in its first slice
        auto diedOnWindowThread = std::make_shared<std::atomic<int>>(0);
        QThread *const windowThread = QThread::currentThread();
        const auto records = [&](bool noted) {
            PeerList list;
            for (int i = 0; i < 3500; ++i) {
                auto *p = new Peer;
                p->id = QString::number(100000000 + i);
                if (noted)
                    list << PeerPtr(p, [diedOnWindowThread, windowThread](Peer *dying) {
                        if (QThread::currentThread() == windowThread)
                            ++*diedOnWindowThread;
                        delete dying;
                    });
                else
                    list << PeerPtr(p);
            }
            return list;
        };
        Peers &recent = PeerLists::of(*window).recent();
        recent.peers = records(true);
        emit recent.changed();
        QTRY_VERIFY(page->peerLoader().peers.size() >= 3500 && !page->peerLoader().isMerging());
        QTest::keyClick(page->idField(), '1');
        QTRY_VERIFY(!page->isSearchingSuggestions());
        QCOMPARE_GE(page->suggestions().size(), 3500);
        // The same peers as new records: once the lists of before are gone, the noted records
        // are left only in the suggestions shown, which the new list's search replaces.
        recent.peers = records(false);
        emit recent.changed();
        QTRY_VERIFY(!page->isSearchingSuggestions() && page->suggestions().size() >= 3500 &&
                    !std::get_deleter<void (*)(Peer *)>(page->suggestions().first()));
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        QCoreApplication::processEvents();
        QVERIFY(backgroundPool().waitForDone(scaledTimeout(30000)));
        // Only the few rows on screen may let go of theirs here (each keeps its own peer until
        // it is given another, possibly after the workers let go of the lists).
        const int rows = int(page->suggestionBox()->findChildren<AutocompletePeerTile *>().size());
        QVERIFY2(diedOnWindowThread->load() <= rows, qPrintable(QStringLiteral("%1 died on the window's thread").arg(diedOnWindowThread->load())));
    }

    void suggestionBoxFollowsTheNumberOfRows_data()
    {
        QTest::addColumn<int>("matches");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("1") << 1 << 52 << false;
        QTest::newRow("3") << 3 << 146 << false;
        QTest::newRow("4") << 4 << 193 << false;
        QTest::newRow("6") << 6 << 200 << true;
    }
    // More than four suggestions were squeezed into the box instead of scrolling.
    void suggestionBoxFollowsTheNumberOfRows()
    {
        QFETCH(int, matches);
        QFETCH(int, height);
        QFETCH(bool, scrolls);
        HostWindow host;
        ConnectionPage *page = nullptr;
        focusedPageInHost(host, manyPeers(matches), &page);
        QVERIFY(page);
        QTest::keyClicks(page->idField(), "host-");
        QTRY_COMPARE(page->suggestions().size(), matches);
        QCOMPARE(page->suggestionBox()->height(), height);
        QCOMPARE(page->suggestionList()->verticalScrollBar()->maximum() > 0, scrolls);
        for (AutocompletePeerTile *t : page->suggestionList()->tiles()) {
            QCOMPARE(t->height(), 47);
            QCOMPARE_GT(t->width(), 200);
        }
    }

    // The arrow keys did nothing in the suggestions.
    void arrowKeysWalkTheSuggestionsAndEnterTakesOne()
    {
        HostWindow host;
        ConnectLog log;
        ConnectionPage *page = nullptr;
        focusedPageInHost(host, manyPeers(8), &page, &log);
        QVERIFY(page);
        QLineEdit *field = page->idField();
        QTest::keyClicks(field, "host-");
        QTRY_COMPARE(page->suggestions().size(), 8);
        AutocompletePeerList *list = page->suggestionList();
        QCOMPARE(list->currentRow(), -1);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 1);
        QTest::keyClick(field, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 0);
        // Walking down past the box scrolls the current row into view.
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(field, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 7);
        QVERIFY(list->tiles().last()->isHighlighted());
        QCOMPARE(list->tiles().last()->peer()->id, QStringLiteral("100000007"));
        QTest::keyClick(field, Qt::Key_Up);
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(page->idController().text(), QStringLiteral("100 000 006"));
        QVERIFY(!page->suggestionBox()->isVisible());
        QVERIFY(log.ids.isEmpty()); // Enter took the suggestion, it did not connect
        // Without a current row Enter connects to what is typed.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(log.ids, QStringList{"100000006"});
    }

    // Discovered peers were missing from the suggestions until the Discovered tab had been
    // opened once: a loader that a list change had filled never asked for the other lists.
    void focusAsksForTheDiscoveredListEvenWhenAlreadyMerged()
    {
        // Not shown yet: the field cannot have had the focus.
        auto page = std::make_unique<ConnectionPage>(*window);
        postRecentPeers(manyPeers(2));
        QTRY_VERIFY(page->peerLoader().isPeersLoaded);
        QVERIFY(PeerLists::of(*window).discovered().peers.isEmpty());
        CoreTestApi::instance().clearCalls();
        page->show();
        page->idField()->setFocus();
        QTRY_COMPARE(CoreTestApi::instance().callsOf("main_load_lan_peers").size(), 1);
        // Once per page: focusing again asks nothing more.
        page->idField()->clearFocus();
        page->idField()->setFocus();
        handlePostedEvents();
        QCOMPARE(CoreTestApi::instance().callsOf("main_load_lan_peers").size(), 1);
    }

    void theEntryShowsTheConnectingIdWhileThePageLives()
    {
        auto page = makePage();
        const auto view = window->registry().tryFind<ConnectingIdView>();
        QVERIFY(view);
        view->showConnectingId(QStringLiteral("123 456 789"));
        QCOMPARE(page->idField()->text(), QStringLiteral("123 456 789"));
        QCOMPARE(page->idController().text(), QStringLiteral("123 456 789"));
        page.reset();
        QVERIFY(!window->registry().isRegistered<ConnectingIdView>());
    }

    void minimiseThenRestoreRebuildsTheWindowOnce()
    {
        HostWindow host;
        window->setHostWindow(&host.shell());
        struct CountingRoot : WindowRoot {
            void rebuildWindow() override { ++count; }
            int count = 0;
        } root;
        const int &rebuilt = root.count;
        window->registry().putUnowned<WindowRoot>(&root);
        host.setContent(new ConnectionPage(*window));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        PlatformStateReports reports(host.windowHandle());
        // Each change of state is followed by the platform's report of it on a later turn;
        // once that is in and the turns it posted have run, the change has had its effect.
        auto change = [&](Qt::WindowStates state) {
            const int before = reports.count;
            host.setWindowState(state);
            QTRY_COMPARE(reports.count, before + 1);
            handlePostedEvents();
        };
        // Restoring a window that was not minimised rebuilds nothing.
        change(Qt::WindowMaximized);
        change(Qt::WindowNoState);
        QCOMPARE(rebuilt, 0);
        change(Qt::WindowMinimized);
        QCOMPARE(rebuilt, 0);
        change(Qt::WindowNoState);
        QCOMPARE(rebuilt, 1);
        window->registry().remove<WindowRoot>();
        window->setHostWindow(nullptr);
    }

    void fullscreenChangesTheResizeEdgeAndCloseTellsTheCore()
    {
        HostWindow host;
        window->setHostWindow(&host.shell());
        host.setContent(new ConnectionPage(*window));
        host.show();
        emit host.enteredFullscreen();
        QCOMPARE(window->windowState().resizeEdgeSize.value(), 0.0);
        emit host.leftFullscreen();
        QCOMPARE(window->windowState().resizeEdgeSize.value(), 5.0);
        CoreTestApi::instance().clearCalls();
        host.setPreventClose(true);
        host.close();
        QTRY_COMPARE(CoreTestApi::instance().callsOf("main_on_main_window_close").size(), 1);
        QVERIFY(host.isVisible());
        window->setHostWindow(nullptr);
    }
    // While the window rests, the ID field's caret blinks twice a second: a blink repaints
    // the caret's rectangle and draws nothing beyond it (the field's rounded outline is not
    // built again for it).
    void theIdFieldsBlinkDrawsOnlyTheCaret()
    {
        const QString sheetBefore = qApp->styleSheet();
        const int flashBefore = QApplication::cursorFlashTime();
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(sheetBefore);
            QApplication::setCursorFlashTime(flashBefore);
        });
        qApp->setStyleSheet(MyTheme::lightTheme().styleSheet());
        QApplication::setCursorFlashTime(200);
        auto page = makePage();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        QLineEdit *field = page->idField();
        field->setText(QStringLiteral("123 456 789"));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        struct Blinks : QObject {
            QList<QRegion> regions;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    regions << static_cast<QPaintEvent *>(event)->region();
                return false;
            }
        } paints;
        field->installEventFilter(&paints);
        const auto isBlink = [field](const QRegion &r) { return r.boundingRect().width() < field->width() / 4; };
        QTRY_VERIFY2(std::count_if(paints.regions.cbegin(), paints.regions.cend(), isBlink) >= 2,
                     qPrintable(QStringLiteral("%1 repaints, none of a caret").arg(paints.regions.size())));
        const QRegion blink = *std::find_if(paints.regions.cbegin(), paints.regions.cend(), isBlink);

        ShapeBounds drawn(blink.boundingRect().size());
        field->render(&drawn, QPoint(), blink, QWidget::RenderFlags());
        const QRectF caret(QPointF(0, 0), QSizeF(blink.boundingRect().size()));
        QStringList outside;
        for (const QRectF &shape : std::as_const(drawn.bounds))
            if (!caret.adjusted(-0.5, -0.5, 0.5, 0.5).contains(shape))
                outside << QStringLiteral("%1,%2 %3x%4").arg(shape.x()).arg(shape.y()).arg(shape.width()).arg(shape.height());
        QVERIFY2(
            outside.isEmpty(),
            qPrintable(
                QStringLiteral("a blink of %1x%2 drew beyond it: %3").arg(caret.width()).arg(caret.height()).arg(outside.join(QStringLiteral("; ")))));
    }
};

TESSAVON_TEST_MAIN(ConnectionPageTest)
#include "connection_page_test.moc"
