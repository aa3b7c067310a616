#include "pages/settings_tabs.h"

#include "foundation/my_theme.h"
#include "widgets/dialogs/setting_widgets.h"
#include "foundation/window_context.h"

#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

SettingsTab::SettingsTab(WindowContext &window, const QString &objectName, QWidget *parent)
    : QScrollArea(parent), _window(window), _windowGuard(&window)
{
    setObjectName(objectName);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // A window narrower than the content scrolls sideways instead of cutting it off.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The cards take the look's colours when they are built: a new look builds them again.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] {
        if (_built)
            scheduleRebuild();
    });
    // The page grows as its late rows come in; the user's own scrolling ends the wait.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { restorePlace(); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { _place.reset(); });
}

void SettingsTab::restorePlace()
{
    if (!_place)
        return;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(*_place);
    if (bar->value() == *_place)
        _place.reset();
}

void SettingsTab::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    if (!_built)
        rebuildNow();
}

void SettingsTab::changeEvent(QEvent *event)
{
    QScrollArea::changeEvent(event);
    // A new language: every text is read again.
    if (event->type() == QEvent::LanguageChange && _built)
        scheduleRebuild();
}

void SettingsTab::scheduleRebuild()
{
    if (_scheduled)
        return;
    _scheduled = true;
    QTimer::singleShot(0, this, [this] {
        _scheduled = false;
        rebuildNow();
    });
}

void SettingsTab::rebuildNow()
{
    if (!_windowGuard)
        return;
    _built = true;
    const int scroll = verticalScrollBar() ? verticalScrollBar()->value() : 0;
    auto *content = new QWidget;
    content->setObjectName(objectName() + QStringLiteral("Content"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 15, 15);
    column->setSpacing(0);
    build(column);
    column->addStretch(1);
    followContentSize(content);
    if (QWidget *old = takeWidget())
        old->deleteLater();
    setWidget(content);
    if (scroll > 0) {
        _place = scroll;
        restorePlace();
    }
}
