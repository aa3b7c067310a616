/*
 * Thin helpers around a window's core calls and a few fixed lookups. The update check, the service
 * switch and the request headers go through platformFFI(), and the JSON headers extend the plain
 * ones. isWin10() and kUseCompatibleUiMode() both classify the build number through
 * getWindowsTarget(). The only state kept here is the size behind imcomingOnlyHomeSize(), shared
 * by the whole process.
 */
#include "foundation/small_services.h"

#include "foundation/option_helpers.h"
#include "foundation/window_context.h"
#include "foundation/platform_ffi.h"
#include "tessavon_impl.h"
#include "base/debug_log.h"

#include <QPointer>
#include <QTimer>

QMap<QString, QString> getHttpHeaders(WindowContext &context)
{
    // An empty option still gives an Authorization entry, whose value is then just "Bearer ".
    const QString token = context.platformFFI().ffiBind().mainGetLocalOption(QStringLiteral("access_token"));
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

QMap<QString, QString> getJsonHttpHeaders(WindowContext &context)
{
    QMap<QString, QString> headers = getHttpHeaders(context);
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    return headers;
}

void checkUpdate(WindowContext &context, std::function<void(const QString &)> setUpdateUrl)
{
    if (isCustomClient(context))
        return;
    const QString name = QStringLiteral("check_software_update_finish");
    // Registered before the request is scheduled, so the answer finds its handler. The handler
    // captures the callback alone, not the window.
    context.platformFFI().registerEventHandler(name, name, [setUpdateUrl](QVariantMap event) -> QCoro::Task<void> {
        const QVariant url = event.value(QStringLiteral("url"));
        if (url.typeId() == QMetaType::QString && setUpdateUrl)
            setUpdateUrl(url.toString());
        co_return;
    });
    QPointer<WindowContext> window(&context);
    // With the window as the timer's context object, destroying the window within the second
    // cancels the request.
    QTimer::singleShot(1000, &context, [window] {
        if (window)
            window->platformFFI().ffiBind().mainGetSoftwareUpdateUrl(); // answered by the event
    });
}

void start_service(WindowContext &context, bool start)
{
    // The answer changes nothing on this platform; the option decides.
    context.platformFFI().ffiBind().mainIsInstalled();
    // The option is the inverse of the argument: start = true stores false.
    mainSetBoolOption(context, QStringLiteral("stop-service"), !start);
}

QCoro::Task<bool> callMainCheckSuperUserPermission(WindowContext &context)
{
    co_return co_await context.platformFFI().ffiBind().mainCheckSuperUserPermission();
}

WindowsTarget getWindowsTarget(int64_t buildNumber)
{
    // Tested from the newest down, so the first threshold reached decides: 19045 misses 22000,
    // reaches 10240 and is w10.
    if (buildNumber >= 22000)
        return WindowsTarget::w11;
    if (buildNumber >= 10240)
        return WindowsTarget::w10;
    if (buildNumber >= 9600)
        return WindowsTarget::w8_1;
    if (buildNumber >= 9200)
        return WindowsTarget::w8;
    if (buildNumber >= 7601)
        return WindowsTarget::w7;
    if (buildNumber >= 6002)
        return WindowsTarget::vista;
    return WindowsTarget::xp;
}

bool isWin10(WindowContext &context)
{
    return getWindowsTarget(context.platformFFI().windowsBuildNumber()) == WindowsTarget::w10;
}

bool kUseCompatibleUiMode(WindowContext &context)
{
    return getWindowsTarget(context.platformFFI().windowsBuildNumber()) == WindowsTarget::w7;
}

bool isInHomePage(WindowContext &context)
{
    const auto &query = context.selectedTabQuery();
    // Without a tab query the answer is false; the test also keeps an empty function from being
    // called.
    return query && query() == 0;
}

QSize &imcomingOnlyHomeSize()
{
    // Only the main window has a home page: one value for the process.
    static QSize size(280, 300);
    // Returned by reference, so a caller can store the measured size and getIncomingOnlyHomeSize()
    // follows it.
    return size;
}

QSize getIncomingOnlyHomeSize()
{
    // The starting 280 x 300 gives a window of 291 x 338.
    return imcomingOnlyHomeSize() + QSize(11, 38);
}

QSize getIncomingOnlySettingsSize()
{
    return {768, 600};
}
