#include "foundation/toast.h"

#include <utility>

namespace {

constexpr int kToastMs = 3000;

ToastPresenter &toastPresenter()
{
    static ToastPresenter presenter;
    return presenter;
}

} // namespace

void setToastPresenter(ToastPresenter presenter)
{
    toastPresenter() = std::move(presenter);
}

void showToast(WindowContext &context, const QString &text)
{
    showToast(context, text, QColor(), kToastMs);
}

void showToast(WindowContext &context, const QString &text, const QColor &background, int ms)
{
    if (const ToastPresenter &present = toastPresenter())
        present(context, text, background, ms);
}
