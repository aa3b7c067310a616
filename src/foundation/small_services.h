#pragma once

#include <QMap>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

#include <qcoro/qcorotask.h>

class WindowContext;

// The headers of web API requests: the stored access token as a bearer token.
QMap<QString, QString> getHttpHeaders(WindowContext &context);
// The same, for a request whose body is JSON.
QMap<QString, QString> getJsonHttpHeaders(WindowContext &context);

// Starts the update check (not in a custom client): the answer arrives as the global event
// "check_software_update_finish", whose "url" is handed to setUpdateUrl.
void checkUpdate(WindowContext &context, std::function<void(const QString &url)> setUpdateUrl);

// Starts or stops the local service (the option "stop-service", not awaited).
void start_service(WindowContext &context, bool start);

// Asks the core for administrator rights.
QCoro::Task<bool> callMainCheckSuperUserPermission(WindowContext &context);

enum class WindowsTarget { xp, vista, w7, w8, w8_1, w10, w11 };
WindowsTarget getWindowsTarget(int64_t buildNumber);
// This computer is Windows 10 (the thin top border line).
bool isWin10(WindowContext &context);
// This computer is Windows 7: windows keep the system's title bar.
bool kUseCompatibleUiMode(WindowContext &context);

// The main window shows its home tab (the first one).
bool isInHomePage(WindowContext &context);

// Window sizes of an incoming-only build: the home page's content (280 x 300 until it is
// measured), the window around it, and the settings window.
QSize &imcomingOnlyHomeSize();
QSize getIncomingOnlyHomeSize();
QSize getIncomingOnlySettingsSize();
