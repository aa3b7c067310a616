#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include "base/task.h"

class DesktopTabController;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class WindowContext;

// The options text the installer takes: " startmenu" then " desktopicon", each with its
// leading blank and only when chosen.
QString installOptionsText(bool startMenuShortcuts, bool desktopIcon);

// Why a path cannot be installed to (a text key for translate), none when it can. The
// path goes to the core as one argument; this only keeps paths out that no installer can
// use: empty, relative, with control characters or quotes, or naming an existing file.
std::optional<QString> installPathProblem(const QString &path);

// The install form: path, shortcut options, licence note and the buttons. It collects the
// choices and hands them to the core; it moves once from editable to installing and never
// back.
class InstallPageBody : public QWidget {
    Q_OBJECT
public:
    explicit InstallPageBody(WindowContext &window, QWidget *parent = nullptr);

    // Picks a directory; none when cancelled. Replaceable (tests); the default opens the
    // platform's directory picker without blocking the event loop.
    using DirectoryPicker = std::function<Task<std::optional<QString>>(QWidget *parent)>;
    void setDirectoryPicker(DirectoryPicker picker) { _picker = std::move(picker); }

    QString path() const;
    bool startMenuShortcuts() const { return _startMenuShortcuts; }
    bool desktopIcon() const { return _desktopIcon; }
    bool buttonsEnabled() const { return _buttonsEnabled; }
    bool showProgress() const { return _showProgress; }

    Task<void> selectInstallPath();
    void install();

    // The address of the licence page (a setting of the build).
    static QString licenseUrl();

private:
    QWidget *buildOption(const QString &objectName, const QString &text, bool *value);
    void refresh();

    QPointer<WindowContext> _windowGuard;
    WindowContext &_window;
    QLineEdit *_pathField = nullptr;
    QLabel *_pathError = nullptr;
    QPushButton *_changePath = nullptr;
    QCheckBox *_startMenuBox = nullptr;
    QCheckBox *_desktopIconBox = nullptr;
    QProgressBar *_progress = nullptr;
    QPushButton *_cancel = nullptr;
    QPushButton *_install = nullptr;
    QPushButton *_runWithout = nullptr;
    bool _startMenuShortcuts = true;
    bool _desktopIcon = true;
    bool _showProgress = false;
    bool _buttonsEnabled = true;
    DirectoryPicker _picker;
};

// The root view of the install window: a tab shell with the one "install" tab.
class InstallPage : public QWidget {
    Q_OBJECT
public:
    explicit InstallPage(WindowContext &window, QWidget *parent = nullptr);
    ~InstallPage() override;

    DesktopTabController *tabController() const { return _tabController; }
    InstallPageBody *body() const { return _body; }

private:
    WindowContext &_window;
    QPointer<WindowContext> _windowGuard;
    DesktopTabController *_tabController = nullptr;
    QPointer<InstallPageBody> _body;
};
