#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QComboBox;

// A drop-down of values inside a rounded border; reports the key of a newly chosen value.
class ComboBox : public QWidget {
    Q_OBJECT
public:
    ComboBox(QStringList keys, QStringList values, const QString &initialKey, std::function<void(const QString &key)> onChanged, bool enabled = true,
             QWidget *parent = nullptr);

    QString shownValue() const;
    QColor borderColor() const;
    QComboBox *dropDown() const { return _dropDown; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyStyle();

    QStringList _keys;
    QStringList _values;
    std::function<void(const QString &)> _onChanged;
    bool _enabled;
    QComboBox *_dropDown;
    int _shown = 0;
};
