// How a plug-in module opens the editor module that sits beside it: the folder is the one
// the loader took the plug-in from (dladdr, or on Windows GetModuleHandleEx, of an
// address inside it), the file
// NYM_EDITOR_MODULE_FILE, and the table its entry hands out for this header's version.
// Needs nothing but the C library's loader, so a format's module can include it and still
// load where X11 and cairo are not installed.
//
// The module stays mapped once opened (RTLD_NODELETE): unloading it would unload X11, cairo
// and fontconfig with it, whose caches are made again at every load, and the C++ runtime
// the module carries keeps a buffer that no unload gives back. Closing a handle therefore
// only drops its reference.
#pragma once

#include "editor/editor_module.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cstring>

namespace nym_editor {

class EditorModule {
public:
    EditorModule() = default;
    ~EditorModule() { close(); }
    EditorModule(const EditorModule&) = delete;
    EditorModule& operator=(const EditorModule&) = delete;

    // `anchor` is any address inside the calling module. False when the file is missing,
    // cannot be loaded (no X11 or cairo on this machine) or speaks another version.
#ifdef _WIN32
    // editor/editor_module_loader_win32.cpp, which keeps <windows.h> out of the formats'
    // sources. The DLL stays loaded too (it pins itself: its window class points into it).
    bool open(const void* anchor) {
        close();
        library_ = open_editor_library(anchor, &entry_);
        return library_ != nullptr;
    }

    void close() {
        if (library_ != nullptr) close_editor_library(library_);
        library_ = nullptr;
        entry_ = nullptr;
    }
#else
    bool open(const void* anchor) {
        close();
        Dl_info info{};
        if (dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) return false;
        const char* slash = std::strrchr(info.dli_fname, '/');
        const size_t folder =
            slash != nullptr ? static_cast<size_t>(slash - info.dli_fname + 1) : 0;
        char path[4096];
        if (folder + sizeof NYM_EDITOR_MODULE_FILE > sizeof path) return false;
        std::memcpy(path, info.dli_fname, folder);
        std::memcpy(path + folder, NYM_EDITOR_MODULE_FILE, sizeof NYM_EDITOR_MODULE_FILE);
        library_ = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (library_ == nullptr) return false;
        const auto entry_function =
            reinterpret_cast<NymEditorEntryFunction>(dlsym(library_, NYM_EDITOR_ENTRY_SYMBOL));
        entry_ = entry_function != nullptr ? entry_function(NYM_EDITOR_ABI_VERSION) : nullptr;
        if (entry_ == nullptr) close();
        return entry_ != nullptr;
    }

    void close() {
        if (library_ != nullptr) dlclose(library_);
        library_ = nullptr;
        entry_ = nullptr;
    }
#endif

    // Null until open succeeds.
    const NymEditorEntry* entry() const { return entry_; }

private:
#ifdef _WIN32
    static void* open_editor_library(const void* anchor, const NymEditorEntry** entry);
    static void close_editor_library(void* library);
#endif
    void* library_ = nullptr;
    const NymEditorEntry* entry_ = nullptr;
};

}  // namespace nym_editor
