// A plug-in module opened the way a host of this system opens one: dlopen on Linux,
// LoadLibrary on Windows.
#pragma once

#include <string>

class ModuleLibrary {
public:
    // Check loaded() and error() afterwards.
    explicit ModuleLibrary(const std::string& path);
    ~ModuleLibrary();
    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    // As given to the constructor (a CLAP module's entry is told its own path).
    const std::string& path() const { return path_; }
    // The exported function or data (CLAP's entry record) of that name, or null.
    void* symbol(const char* name) const;
    // What dlopen or LoadLibrary gave (a VST 3 module's ModuleEntry is handed it).
    void* native_handle() const { return handle_; }

private:
    std::string path_;
    void* handle_ = nullptr;
    std::string error_;
};

// The x87 control word of the calling thread. 64-bit Windows programs start with 0x027F
// (53-bit precision); Linux ones, and programs whose start-up code is mingw's, with
// 0x037F (64-bit precision). Only code that still uses x87 instructions sees it.
unsigned x87_control_word();
void set_x87_control_word(unsigned word);
