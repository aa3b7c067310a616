/*
 * Wraps a QComboBox in a self-painted rounded border and translates between shown values and their
 * keys, which are two lists matched by position. A choice of the user updates the remembered index
 * and then reports the key through the callback. The colours depend on the enabled flag and are
 * set again when the theme changes.
 */
#include "widgets/controls/combo_box.h"

#include "foundation/color_helpers.h"
#include "foundation/my_theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

ComboBox::ComboBox(QStringList keys, QStringList values, const QString &initialKey, std::function<void(const QString &)> onChanged, bool enabled,
                   QWidget *parent)
    : QWidget(parent), _keys(std::move(keys)), _values(std::move(values)), _onChanged(std::move(onChanged)), _enabled(enabled),
      _dropDown(new QComboBox)
{
    setObjectName(QStringLiteral("comboBox"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    _dropDown->setObjectName(QStringLiteral("comboBoxDropDown"));
    _dropDown->addItems(_values);
    _dropDown->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    _dropDown->setMinimumContentsLength(8);
    const qsizetype index = _keys.indexOf(initialKey);
    // An unknown key, or one without a value at its position, falls back to the first value. With
    // no values at all the drop-down gets -1, no selection.
    _shown = index < 0 || index >= _values.size() ? 0 : int(index);
    _dropDown->setCurrentIndex(_values.isEmpty() ? -1 : _shown);
    _dropDown->setEnabled(_enabled);
    layout->addWidget(_dropDown);
    // activated is sent for choices of the user only, so setting the index from code does not call
    // back. Choosing the value already shown is ignored, even at another position.
    connect(_dropDown, qOverload<int>(&QComboBox::activated), this, [this](int chosen) {
        if (chosen < 0 || chosen >= _values.size() || _values.at(chosen) == _values.value(_shown))
            return;
        _shown = chosen;
        // The first position of the value names the key, as values may repeat.
        const qsizetype position = _values.indexOf(_values.at(chosen));
        // With keys a, b, c and values X, Y, Y, choosing the last entry reports b. The list of
        // keys may be shorter than the values; such a value is shown but not reported.
        if (_onChanged && position < _keys.size())
            _onChanged(_keys.at(position));
    });
    applyStyle();
    connect(&ThemeNotifier::instance(), &ThemeNotifier::themeChanged, this, [this] { applyStyle(); });
}

QString ComboBox::shownValue() const
{
    return _values.value(_shown);
}

QColor ComboBox::borderColor() const
{
    return _enabled ? MyTheme::color().comboBorder : QColor::fromRgba(0xFFCCCCCC);
}

void ComboBox::applyStyle()
{
    const QColor text = _enabled ? MyTheme::current().text : disabledTextColor(false).value_or(MyTheme::current().text);
    // The border is ours; the drop-down inside has none.
    _dropDown->setStyleSheet(QStringLiteral("QComboBox { border: none; background: transparent; color: %1; padding: 4px 8px; }"
                                            "QComboBox::down-arrow:disabled { image: url(:/assets/expand_more_%2.svg); }")
                                 .arg(MyTheme::css(text), MyTheme::isDark() ? QStringLiteral("dark") : QStringLiteral("light")));
    update();
}

void ComboBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath border;
    border.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.setPen(QPen(borderColor(), 1));
    painter.drawPath(border);
}
