/*
 * Checks that a RefreshWrapper can be found from a widget inside the page its builder makes, that
 * a lookup outside one gives null and logs a line, and that a rebuild reaches nested widgets. The
 * rebuild goes through the window's registry, where the wrapper is put as a WindowRoot, and not
 * through the wrapper itself. Probe counts the events, which is how the test sees that the rebuild
 * arrived.
 */
#include "support/test_support.h"

#include "widgets/controls/refresh_wrapper.h"
#include "foundation/window_context.h"
#include "foundation/window_root.h"

#include <QApplication>
#include <QLabel>

namespace {

// Counts the language-change notices a rebuild sends.
class Probe : public QLabel {
public:
    using QLabel::QLabel;
    int changes = 0;

protected:
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange)
            ++changes;
        QLabel::changeEvent(e);
    }
};

} // namespace

class RefreshWrapperTest : public QObject {
    Q_OBJECT
private slots:
    void ofFindsTheNearestWrapper()
    {
        Probe *inner = nullptr;
        RefreshWrapper wrapper(nullptr, [&inner](QWidget *parent) {
            auto *page = new QWidget(parent);
            inner = new Probe("x", page);
            return page;
        });
        QCOMPARE(RefreshWrapper::of(inner), &wrapper);
    }

    void ofOutsideAnyWrapperLogs()
    {
        LogCapture logs;
        QWidget loose;
        QCOMPARE(RefreshWrapper::of(&loose), nullptr);
        QVERIFY(logs.contains("RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?"));
    }

    void rebuildReachesEveryWidgetAndLogsTheWindow_data()
    {
        QTest::addColumn<int>("windowId"); // -1: none
        QTest::addColumn<QString>("line");
        QTest::newRow("main window") << -1 << "=====Global State Rebuild (win-main)=====";
        QTest::newRow("sub-window") << 3 << "=====Global State Rebuild (win-3)=====";
    }
    void rebuildReachesEveryWidgetAndLogsTheWindow()
    {
        QFETCH(int, windowId);
        QFETCH(QString, line);
        // Id -1 makes a main window without an id, logged as win-main; id 3 makes a remote window,
        // logged as win-3.
        WindowContext window(testServices(), windowId < 0 ? DesktopType::main : DesktopType::remote,
                             windowId < 0 ? std::nullopt : std::optional<int>(windowId));
        Probe *a = nullptr;
        Probe *b = nullptr;
        RefreshWrapper wrapper(&window, [&](QWidget *parent) {
            auto *page = new QWidget(parent);
            a = new Probe("a", page);
            // Sits one level deeper than a, under a plain widget, so its count shows that the
            // notice travels down the tree.
            b = new Probe("b", new QWidget(page));
            return page;
        });
        LogCapture logs;
        QSignalSpy rebuilt(&wrapper, &RefreshWrapper::rebuilt);
        window.registry().putUnowned<WindowRoot>(&wrapper);
        window.registry().find<WindowRoot>()->rebuildWindow(); // as reloadCurrentWindow does
        QCOMPARE(a->changes, 1);
        QCOMPARE(b->changes, 1);
        // Exactly one signal: two probes were told, but it was one rebuild.
        QCOMPARE(rebuilt.count(), 1);
        QVERIFY(logs.contains(line));
    }
};

TESSAVON_TEST_MAIN(RefreshWrapperTest)
#include "refresh_wrapper_test.moc"
