/*
 * Asks the core for an update one second after the call and passes the url of the answering event
 * to the caller's callback. In a custom client it returns before registering or scheduling
 * anything.
 */
#include "foundation/software_update.h"

#include "foundation/option_helpers.h"
#include "foundation/core_bridge.h"
#include "base/detached_task.h"
#include "foundation/window_context.h"
#include "tessavon_impl.h"
#include "base/task.h"

#include <QPointer>
#include <QTimer>

void checkUpdate(WindowContext &context, std::function<void(const QString &)> setUpdateUrl)
{
    if (isCustomClient(context))
        return;
    const QString name = QStringLiteral("check_software_update_finish");
    context.coreBridge().registerEventHandler(name, name, [setUpdateUrl](QVariantMap event) -> Task<void> {
        const QVariant url = event.value(QStringLiteral("url"));
        // A missing or non-text url is ignored, while an empty text is still passed on.
        if (url.typeId() == QMetaType::QString && setUpdateUrl)
            setUpdateUrl(url.toString());
        co_return;
    });
    QPointer<WindowContext> window(&context);
    // The request's own result is unused, so its task runs detached.
    QTimer::singleShot(1000, &context, [window] {
        if (window)
            runDetached(window->coreBridge().binding().mainGetSoftwareUpdateUrl()); // answered by the event
    });
}
