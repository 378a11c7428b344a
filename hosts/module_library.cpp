/*
 * Opens a shared library through the system's loader and holds either its handle or a text saying
 * why there is none. A failed load does not throw in the constructor: it leaves the handle null,
 * symbol() then answers null, and require_loaded() is what turns that state into a HostError.
 */
#include "module_library.h"

#include "host_error.h"

#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif


#if defined(_WIN32)

namespace {

std::wstring widened(const std::string& utf8) {
    // The length -1 makes the count include the terminator: "abc" gives 4, and the resize below
    // cuts it back to 3.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

}  // namespace

ModuleLibrary::ModuleLibrary(const std::string& path) : path_(path) {
    HMODULE module = LoadLibraryW(widened(path).c_str());
    if (module == nullptr) {
        error_ = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return;
    }
    handle_ = reinterpret_cast<void*>(module);
}

ModuleLibrary::~ModuleLibrary() {
    if (handle_ != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

void* ModuleLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

#else

ModuleLibrary::ModuleLibrary(const std::string& path) : path_(path) {
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the module's symbols from serving libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = dlerror();
}

ModuleLibrary::~ModuleLibrary() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* ModuleLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

#endif

void require_loaded(const ModuleLibrary& library) {
    if (library.loaded()) return;
    // With an error code the test does not throw, so a path that cannot be examined counts as no
    // such file.
    std::error_code error;
    if (!std::filesystem::is_regular_file(library.path(), error))
        throw HostError("cannot load plug-in " + library.path() + ": no such file");
    throw HostError("cannot load plug-in " + library.path() + ": " + library.error());
}
