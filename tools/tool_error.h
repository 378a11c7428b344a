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

// A render stopped by a signal, after cleaning up: main() reports it and raises the
// signal again with its default action, so the exit status is 128 + the signal's number.
struct Interrupted : ToolError {
    Interrupted(int signal_number, const std::string& text) : ToolError(text), signal(signal_number) {}
    int signal;
};
