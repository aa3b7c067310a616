#include "widgets/dialogs/overlay_dialog_entry.h"
#include "support/test_support.h"
#include "widgets/window/screen_edge.h"

#include <QScopeGuard>
#include <QWidget>

// A question shown over a window stands where the user can answer it: in the window's middle,
// or beside a column of another window kept above that stands over that middle, also when the
// column comes or moves while the question is shown.
class OverlayDialogEntryTest : public QObject {
    Q_OBJECT

    static QString rectText(const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

private slots:
    void aQuestionStandsClearOfTheColumnsOverItsWindow_data()
    {
        // The column in the window's coordinates; whether it comes after the question is shown.
        QTest::addColumn<QRect>("column");
        QTest::addColumn<bool>("comesLater");
        QTest::newRow("no column: the middle") << QRect() << false;
        QTest::newRow("a column over the lower right") << QRect(400, 300, 400, 300) << false;
        QTest::newRow("a column that comes while it is shown") << QRect(400, 300, 400, 300) << true;
        QTest::newRow("a column over the right half") << QRect(380, 0, 420, 600) << false;
    }
    void aQuestionStandsClearOfTheColumnsOverItsWindow()
    {
        QFETCH(QRect, column);
        QFETCH(bool, comesLater);
        QWidget window;
        window.setGeometry(0, 0, 800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRect onScreen = column.isValid() ? column.translated(window.mapToGlobal(QPoint(0, 0))) : QRect();
        QObject owner;
        const auto free = qScopeGuard([&owner] { ReservedColumns::instance().set(&owner, QRect()); });
        if (!comesLater)
            ReservedColumns::instance().set(&owner, onScreen);
        auto *entry = new OverlayDialogEntry(&window, {});
        auto *question = new QWidget;
        question->setFixedSize(300, 150);
        entry->setDialog(question);
        if (comesLater) {
            QTRY_VERIFY(question->isVisible());
            ReservedColumns::instance().set(&owner, onScreen);
        }
        const auto place = [&] { return QRect(question->mapToGlobal(QPoint(0, 0)), question->size()); };
        const QRect middle(250, 225, 300, 150);
        if (!column.isValid()) {
            QTRY_COMPARE(QRect(question->mapTo(&window, QPoint(0, 0)), question->size()), middle);
            return;
        }
        QTRY_VERIFY2(question->isVisible() && !place().intersects(onScreen), qPrintable(rectText(place())));
        QVERIFY2(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()).contains(place()), qPrintable(rectText(place())));
        // The column gone, it goes back to the middle.
        ReservedColumns::instance().set(&owner, QRect());
        QTRY_COMPARE(QRect(question->mapTo(&window, QPoint(0, 0)), question->size()), middle);
    }
};

TESSAVON_TEST_MAIN(OverlayDialogEntryTest)
#include "overlay_dialog_entry_test.moc"
