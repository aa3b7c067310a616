#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class PlatformFFI;

// The kind of the running window, set once at start-up.
enum class DesktopType { main, remote, fileTransfer, cm, portForward };

// The kind of a sub-window as the multi-window facility names it; the name is part of the
// stored window-frame keys.
enum class WindowType { Main = 0, RemoteDesktop = 1, FileTransfer = 2, PortForward = 3, Unknown = 4 };
QString windowTypeName(WindowType type);

// Everything that is "global" for one window of the program: each window (main, connection
// manager, install page, and every remote-desktop, file-transfer and port-forward
// sub-window) is its own instance of the interface, so these live here, once per window,
// and are handed to views and models explicitly.
class WindowContext : public QObject {
    Q_OBJECT
public:
    WindowContext(DesktopType type, std::optional<int> windowId = std::nullopt, QObject *parent = nullptr);
    ~WindowContext() override;

    DesktopType desktopType() const { return _desktopType; }
    bool isMain() const { return _desktopType == DesktopType::main; }
    // The multi-window id of a sub-window; unset in the main, cm and install windows.
    std::optional<int> windowId() const { return _windowId; }
    std::optional<WindowType> windowType() const { return _windowType; }
    void setWindowType(WindowType type) { _windowType = type; }

    // The window's bridge object (created with the context).
    PlatformFFI &platformFFI() { return *_platformFFI; }

    // The core's custom-client answer, asked once and kept for the life of the window.
    std::optional<bool> customClientAnswer() const { return _customClientAnswer; }
    void setCustomClientAnswer(bool answer) { _customClientAnswer = answer; }

private:
    DesktopType _desktopType;
    std::optional<int> _windowId;
    std::optional<WindowType> _windowType;
    PlatformFFI *_platformFFI;
    std::optional<bool> _customClientAnswer;
};
