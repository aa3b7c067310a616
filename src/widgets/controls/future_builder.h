#pragma once

#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

#include "bridge_error.h"
#include "base/debug_log.h"
#include "base/detached_task.h"
#include "base/task.h"
#include "base/while_alive.h"

namespace futurebuilder_detail {
template <typename T>
struct IsOptional : std::false_type {
};
template <typename U>
struct IsOptional<std::optional<U>> : std::true_type {
};

template <typename T>
Task<void> fill(Task<T> task, QPointer<QWidget> holder, std::function<QWidget *(const T &)> builder)
{
    try {
        const T value = co_await whileAlive(holder, std::move(task));
        if constexpr (IsOptional<T>::value) {
            if (!value)
                co_return;
        }
        if (QWidget *view = builder(value))
            holder->layout()->addWidget(view);
    } catch (...) {
        debugPrint(describeException(std::current_exception()));
    }
}
} // namespace futurebuilder_detail

// An empty view until the task gives a value (not none), then the builder's view for it; a
// failure goes to the debug log and the view stays empty.
template <typename T>
QWidget *futureBuilder(Task<T> task, std::function<QWidget *(const T &)> builder, QWidget *parent = nullptr)
{
    auto *holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("futureBuilder"));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    runDetached(futurebuilder_detail::fill<T>(std::move(task), QPointer<QWidget>(holder), std::move(builder)));
    return holder;
}
