#pragma once

#include <memory>

// A mutable box: callbacks and views that must see the same changing value share one.
template <typename T>
struct SimpleWrapper {
    explicit SimpleWrapper(T initial = T()) : value(std::move(initial)) {}
    T value;
};

template <typename T>
using SharedWrapper = std::shared_ptr<SimpleWrapper<T>>;

template <typename T>
SharedWrapper<T> makeSimpleWrapper(T initial = T())
{
    return std::make_shared<SimpleWrapper<T>>(std::move(initial));
}
