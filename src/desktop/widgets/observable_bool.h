#pragma once

#include <QObject>

// A bool that views observe: they follow `changed` and redraw.
class ObservableBool : public QObject {
    Q_OBJECT
public:
    explicit ObservableBool(bool value = false, QObject *parent = nullptr) : QObject(parent), _value(value) {}
    bool value() const { return _value; }
    void setValue(bool value)
    {
        if (_value == value)
            return;
        _value = value;
        emit changed(value);
    }
signals:
    void changed(bool value);

private:
    bool _value;
};
