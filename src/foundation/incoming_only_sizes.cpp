#include "foundation/incoming_only_sizes.h"

QSize &imcomingOnlyHomeSize()
{
    // Only the main window has a home page: one value for the process.
    static QSize size(280, 300);
    return size;
}

QSize getIncomingOnlyHomeSize()
{
    return imcomingOnlyHomeSize() + QSize(11, 38);
}

QSize getIncomingOnlySettingsSize()
{
    return {768, 600};
}
