#include "widgets/window/application_look.h"

#include "foundation/my_theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// The program's style: the cross-platform base style, with the theme's tooltip delay.
class TessavonStyle : public QProxyStyle {
public:
    TessavonStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) { setObjectName(QStringLiteral("tessavon")); }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget, QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return MyTheme::tooltipWaitMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Puts the theme into effect for every widget of the application; false when it was in effect
// already (or there are no widgets).
bool applyLookToWidgets(const ThemeData &theme)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    // Once a style sheet is set, the application's style is the sheet's style wrapping ours
    // (ours is its child): replacing it then would re-polish every widget of every window.
    static QPointer<QStyle> ours;
    if (!ours || (QApplication::style() != ours && ours->parent() != QApplication::style())) {
        ours = new TessavonStyle;
        QApplication::setStyle(ours);
    }
    // Applying the theme that is already in place would re-polish every widget for nothing
    // (start-up applies it before the first window's widgets exist, then once more).
    const QString sheet = theme.styleSheet();
    if (qApp->styleSheet() == sheet && QApplication::font().pixelSize() == 14 && QApplication::palette() == theme.palette())
        return false;
    QFont font = QApplication::font();
    font.setPixelSize(14);
    // The platform's default family may be a generic name ("Sans Serif") that the font database
    // reaches only by falling back to the font it stands for: every size and weight would first
    // try the generic name in vain. The font it resolves to is named instead (the same glyphs).
    if (const QString family = QFontInfo(font).family(); !family.isEmpty())
        font.setFamily(family);
    QApplication::setFont(font);
    QApplication::setPalette(theme.palette());
    qApp->setStyleSheet(sheet);
    return true;
}

} // namespace

WindowServices::LookApplier applicationLook()
{
    return &applyLookToWidgets;
}
