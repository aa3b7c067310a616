// Must not build: a call whose task is dropped. The test task_discard_check builds this file
// and expects the compiler's refusal.
#include "base/task.h"

Task<int> answer()
{
    co_return 42;
}

void dropsTheTask()
{
    answer();
}
