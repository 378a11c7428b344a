// Failures the user can act on. main() prints the text as one line on stderr and
// exits non-zero; nothing else in the program prints errors.
#pragma once

#include <stdexcept>
#include <string>

struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command line that cannot be understood: reported the same way, with exit status 2.
struct UsageError : ToolError {
    using ToolError::ToolError;
};
