#pragma once
#include <string>

// The current call stack as text, one frame a line.
std::string capture_stack_trace();
