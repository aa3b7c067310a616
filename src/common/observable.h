#pragma once

#include <QObject>
#include <utility>

// The change signal of an observable value; views connect to it and re-read the value.
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void changed();
};

// A value that tells its readers when it changes (only on a real change).
template <class T>
class Observable : public ObservableBase {
public:
    explicit Observable(T value = T(), QObject *parent = nullptr) : ObservableBase(parent), _value(std::move(value)) {}

    const T &value() const { return _value; }
    void set(T value)
    {
        if (value == _value)
            return;
        _value = std::move(value);
        emit changed();
    }

private:
    T _value;
};
