#pragma once

#include <QScrollArea>

#include <optional>
#include <QPointer>

class QVBoxLayout;
class WindowContext;

// The base of every settings tab: a vertical scrolling list of cards that is built anew
// (reading every option again) whenever the tab asks for it.
class SettingsTab : public QScrollArea {
    Q_OBJECT
public:
    SettingsTab(WindowContext &window, const QString &objectName, QWidget *parent = nullptr);
    WindowContext &window() const { return _window; }
    // Builds the content again on the next turn of the event loop (a control may be the
    // one that asked, so it is not deleted under its own feet).
    void scheduleRebuild();
    void rebuildNow();

protected:
    virtual void build(QVBoxLayout *column) = 0;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;

private:
    void restorePlace();

    bool _built = false;
    bool _scheduled = false;
    // Where the page stood before it was built again, until it stands there once more: rows
    // that wait on the core come in after the rebuild and make the page long enough again.
    std::optional<int> _place;
};

SettingsTab *createGeneralTab(WindowContext &window, QWidget *parent = nullptr);
SettingsTab *createSafetyTab(WindowContext &window, QWidget *parent = nullptr);
SettingsTab *createNetworkTab(WindowContext &window, QWidget *parent = nullptr);
SettingsTab *createDisplayTab(WindowContext &window, QWidget *parent = nullptr);
SettingsTab *createPluginTab(WindowContext &window, QWidget *parent = nullptr);
SettingsTab *createAccountTab(WindowContext &window, QWidget *parent = nullptr);
SettingsTab *createAboutTab(WindowContext &window, QWidget *parent = nullptr);
