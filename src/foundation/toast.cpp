/*
 * Hands toasts to the presenter in the window's services; the short form fills in an invalid
 * colour and the default time first.
 */
#include "foundation/toast.h"

#include "foundation/window_context.h"

namespace {

constexpr int kToastMs = 3000;

} // namespace

void showToast(WindowContext &context, const QString &text)
{
    showToast(context, text, QColor(), kToastMs);
}

void showToast(WindowContext &context, const QString &text, const QColor &background, int ms)
{
    if (const WindowServices::ToastPresenter &present = context.services().toast)
        present(context, text, background, ms);
}
