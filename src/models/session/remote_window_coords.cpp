/*
 * Turns a scroll style into its text; non-scrollbar values give "scrollauto".
 */
#include "models/session/remote_window_coords.h"

QString scrollStyleText(ScrollStyle style)
{
    return style == ScrollStyle::scrollbar ? QStringLiteral("scrollbar") : QStringLiteral("scrollauto");
}
