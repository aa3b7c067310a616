/*
 * Keeps a map from test name to entry function, filled by add() while static objects are
 * initialised and read by find() and list().
 */
#include "support/test_entry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

namespace {
std::map<std::string, testentry::Function> &entries()
{
    // Made on first use, so add() can run from another file's static initialiser.
    static std::map<std::string, testentry::Function> all;
    return all;
}
} // namespace

bool testentry::add(const char *sourceFile, Function function)
{
    std::string name = sourceFile;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    // Cuts at the first dot: "base/chat_model_test.cpp" gives "chat_model_test".
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.erase(dot);
    entries()[name] = function;
    return true;
}

testentry::Function testentry::find(const char *name)
{
    const auto it = entries().find(name);
    return it == entries().end() ? nullptr : it->second;
}

void testentry::list(void (*print)(const char *name))
{
    for (const auto &[name, function] : entries())
        print(name.c_str());
}
