#include "foundation/home_tab.h"

#include "foundation/window_context.h"

bool isInHomePage(WindowContext &context)
{
    const auto &query = context.selectedTabQuery();
    return query && query() == 0;
}
