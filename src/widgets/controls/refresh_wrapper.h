#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "foundation/window_context.h"
#include "foundation/window_root.h"

// The root of every window. Rebuilding it makes the whole window below it show its state
// anew (after a language change, or on another window's rebuild call): every widget
// below receives a language-change notice, depth first, and is repainted.
class RefreshWrapper : public QWidget, public WindowRoot {
    Q_OBJECT
public:
    using Builder = std::function<QWidget *(QWidget *parent)>;
    RefreshWrapper(WindowContext *window, Builder builder, QWidget *parent = nullptr);

    // The nearest wrapper above (or at) the widget; none writes a line to the debug log.
    static RefreshWrapper *of(QWidget *context);

    void rebuild();
    void rebuildWindow() override { rebuild(); }
    QWidget *child() const { return _child; }

signals:
    void rebuilt();

private:
    QPointer<WindowContext> _window;
    Builder _builder;
    QWidget *_child = nullptr;
};

// The state of a wrapper is the wrapper itself here.
using RefreshWrapperState = RefreshWrapper;
