/*
 * Four holders of one shape, each storing a value of its own type. setValue() compares, stores and
 * then emits, so a slot that calls value() already reads the new value. Two holders linked both
 * ways settle by themselves, since the echo of an equal value stops at the comparison.
 */
#pragma once

#include <QObject>
#include <QString>

// Small observable values shared between a model and the views that show it: setting a
// different value emits changed(); setting the same value does nothing.

class ObservableBool : public QObject {
    Q_OBJECT
public:
    // The starting value emits nothing; a view has to read value() once besides connecting.
    explicit ObservableBool(bool value = false, QObject *parent = nullptr) : QObject(parent), _value(value) {}
    bool value() const { return _value; }
    void setValue(bool value)
    {
        if (value == _value)
            return;
        _value = value;
        emit changed(value);
    }
signals:
    void changed(bool value);

private:
    bool _value;
};

class ObservableString : public QObject {
    Q_OBJECT
public:
    explicit ObservableString(const QString &value = {}, QObject *parent = nullptr) : QObject(parent), _value(value) {}
    const QString &value() const { return _value; }
    void setValue(const QString &value)
    {
        // Qt treats a null and an empty string as equal, so going from one to the other emits
        // nothing.
        if (value == _value)
            return;
        _value = value;
        emit changed(value);
    }
signals:
    void changed(const QString &value);

private:
    QString _value;
};

class ObservableInt : public QObject {
    Q_OBJECT
public:
    explicit ObservableInt(int value = 0, QObject *parent = nullptr) : QObject(parent), _value(value) {}
    int value() const { return _value; }
    void setValue(int value)
    {
        if (value == _value)
            return;
        _value = value;
        emit changed(value);
    }
signals:
    void changed(int value);

private:
    int _value;
};

class ObservableDouble : public QObject {
    Q_OBJECT
public:
    explicit ObservableDouble(double value = 0.0, QObject *parent = nullptr) : QObject(parent), _value(value) {}
    double value() const { return _value; }
    void setValue(double value)
    {
        // Compared exactly: 0.1 + 0.2 after 0.3 counts as a change, and NaN, unequal to itself,
        // emits every time.
        if (value == _value)
            return;
        _value = value;
        emit changed(value);
    }
signals:
    void changed(double value);

private:
    double _value;
};
