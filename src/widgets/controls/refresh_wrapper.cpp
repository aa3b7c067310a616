/*
 * Holds the content of a window and refreshes it in place. The builder runs once, in the
 * constructor; a rebuild keeps the same widgets and sends them a language change, so they must
 * renew their texts in response to that event. Code further down finds its wrapper by walking up
 * the parents.
 */
#include "widgets/controls/refresh_wrapper.h"

#include "foundation/window_context.h"
#include "base/debug_log.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>

RefreshWrapper::RefreshWrapper(WindowContext *window, Builder builder, QWidget *parent)
    : QWidget(parent), _window(window), _builder(std::move(builder))
{
    setObjectName(QStringLiteral("refreshWrapper"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (_builder)
        _child = _builder(this);
    if (_child)
        layout->addWidget(_child);
}

RefreshWrapper *RefreshWrapper::of(QWidget *context)
{
    for (QWidget *w = context; w; w = w->parentWidget())
        if (auto *wrapper = qobject_cast<RefreshWrapper *>(w))
            return wrapper;
    debugPrint(QStringLiteral("RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?"));
    return nullptr;
}

namespace {

// A widget hands a language change on to its children itself, depth first.
void notifyTree(QWidget *widget)
{
    // Direct children are enough: going deeper here would notify the lower widgets more than once.
    const auto children = widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        QEvent change(QEvent::LanguageChange);
        QApplication::sendEvent(child, &change);
    }
}

} // namespace

void RefreshWrapper::rebuild()
{
    const QString id = _window && _window->windowId() ? QString::number(*_window->windowId()) : QStringLiteral("main");
    debugPrint(QStringLiteral("=====Global State Rebuild (win-") + id + QStringLiteral(")====="));
    notifyTree(this);
    // The native frame follows the theme by itself on this platform.
    update();
    // The notices have been handled by now, but update() only schedules the painting, so listeners
    // run before the repaint.
    emit rebuilt();
}
