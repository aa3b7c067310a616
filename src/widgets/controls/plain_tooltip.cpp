#include "widgets/controls/plain_tooltip.h"

QString plainTooltip(const QString &text)
{
    if (text.isEmpty())
        return {};
    // A tooltip guesses markup from its text; escaped text inside a paragraph shows as is.
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
