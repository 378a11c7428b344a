// A plug-in module opened the way a host of this system opens one: dlopen on Linux,
// LoadLibrary on Windows.
#pragma once

#include <string>

class ModuleLibrary {
public:
    // Check loaded() and error() afterwards: the loader's own words for a failure.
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

// Throws HostError unless the library is loaded: "cannot load plug-in PATH: no such file",
// or the loader's words for a file that is there.
void require_loaded(const ModuleLibrary& library);
