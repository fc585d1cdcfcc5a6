/*
 * Takes the Windows folder from the first variable that is set, non-empty and valid UTF-8.
 */
#include "platform/system_folders.h"

#include "core/unicode.h"
#include "platform/env.h"

std::string windows_folder() {
    for (const char* name : {"WINDIR", "SystemRoot"})
        if (auto value = env_var(name); value && !value->empty() && is_valid_utf8(*value)) return *value;
    return "C:\\Windows";
}
