#pragma once

#include <span>

enum class OperationKind { async, sync, stream };

// The constant description of one native operation: its native name (the export without
// "wire_") and its argument names in the export's order. Used for diagnostics and checks.
struct OperationDescriptor {
    const char *name;
    OperationKind kind;
    const char *family;
    const char *const *argNames;
    int argCount;
    const char *result;

    std::span<const char *const> arguments() const { return {argNames, static_cast<size_t>(argCount)}; }
};
