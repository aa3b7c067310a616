#include "utils/background_work.h"

QThreadPool &backgroundPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

qint64 &guiSliceBudgetNs()
{
    static qint64 budget = 6'000'000;
    return budget;
}
