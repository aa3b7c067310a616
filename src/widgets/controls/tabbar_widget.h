#pragma once

#include "foundation/tabbar_theme.h"
#include "foundation/desktop_tab_controller.h"
#include "base/task.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QHBoxLayout;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;
class WindowContext;

// Handed to a tab builder.
struct TabThemeConf {
    double iconSize = 18;
};

struct DesktopTabOptions {
    bool showMaximize = true;
    // Wraps the page area (the page view is handed in, the returned view is shown).
    std::function<QWidget *(QWidget *pageView)> pageViewBuilder;
    // Extra caption item before the window buttons; the tab bar takes ownership.
    QWidget *tail = nullptr;
    // Asked before the window closes (the caption's close button).
    std::function<Task<bool>()> onWindowCloseButton;
    // Builds a tab's content from its parts instead of icon and label side by side.
    std::function<QWidget *(const QString &key, QWidget *icon, QWidget *label, const TabThemeConf &conf)> tabBuilder;
    // Turns a tab's label into the shown label; read anew at every rebuild.
    std::function<QString(const QString &label)> labelGetter;
    double maxLabelWidth = 200;
    std::optional<QColor> selectedBorderColor;
};

class DesktopTabStrip;

// The frame of every window: a tab bar across the top (the window's own title bar) and,
// below it, the page of the selected tab.
class DesktopTab : public QWidget {
    Q_OBJECT
public:
    DesktopTab(DesktopTabController *controller, WindowContext *window = nullptr, DesktopTabOptions options = {}, QWidget *parent = nullptr);
    ~DesktopTab() override;

    DesktopTabController *controller() const { return _controller; }
    const DesktopTabOptions &options() const { return _options; }
    // Keys of tabs less than three quarters visible in the strip.
    const QStringList &invisibleTabKeys() const { return _invisibleTabKeys; }
    // False in full screen: the bar takes no height.
    void setShowTabBar(bool show);
    bool showTabBar() const { return _showTabBar; }
    // Area at the right end of the bar where the window's caption buttons go.
    QHBoxLayout *captionLayout() const { return _captionLayout; }
    // The widget the tabs' pages are shown in: a page built inside it joins without being
    // moved, which would style its whole tree again.
    QWidget *pageParent() const;

    const TabbarTheme &colors() const;
    QString shownLabel(const TabInfo &tab) const;

    // The shown label of a peer's tab: its alias (or id) with the host name, read anew on
    // every call.
    static QString tablabelGetter(WindowContext &window, const QString &peerId);
    // The `labelGetter` option of session windows.
    static std::function<QString(const QString &)> tablabelGetterFor(WindowContext *window);

    static constexpr int kScrollDebounceMs = 50;
    static constexpr int kWheelAnimationMs = 200;
    static constexpr int kStripAnimationMs = 300;

signals:
    void invisibleTabKeysChanged(const QStringList &keys);
    // A press-and-drag on the bar outside a tab: the window is to be moved (the press was at
    // `pressedAt`, global).
    void windowMoveRequested(QPointF pressedAt);
    // A double click on the bar outside a tab (maximise toggles when allowed).
    void titleBarDoubleClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class DesktopTabStrip;
    // Draws the bar anew; without force, a change of the selected tab alone only restyles
    // the tabs (the theme, the language and the bar's visibility force a new set).
    void rebuild(bool force = true);
    void syncPages();
    void showPage(int index);
    void updateBarGeometry();
    void reportVisibility(const QString &key, double fraction);

    QPointer<DesktopTabController> _controller;
    QPointer<WindowContext> _window;
    DesktopTabOptions _options;
    bool _showTabBar = true;
    QStringList _invisibleTabKeys;

    QWidget *_barArea = nullptr;
    QWidget *_barRow = nullptr;
    QWidget *_barDivider = nullptr;
    QWidget *_leftGroup = nullptr;
    QWidget *_iconView = nullptr;
    DesktopTabStrip *_strip = nullptr;
    QHBoxLayout *_captionLayout = nullptr;
    QStackedWidget *_pages = nullptr;
    QPoint _pressPos;
    QPointF _pressedAt;
    bool _pressed = false;
};

// The icons of the main window's Home and Settings tabs, drawn as shapes: the tab bar tints
// them in its own colours.
enum class MainTabGlyph { home, settings };
QIcon mainTabIcon(MainTabGlyph glyph, bool filled);
