// EditorModule on Windows: nym3bandeq-editor.dll from the folder of the module that holds
// `anchor`, loaded without the system's error boxes when it cannot be.
#include "editor/editor_module_loader.h"

#include <windows.h>

#include <cstring>

namespace nym_editor {

// On success returns the library, which the caller releases with close_editor_library, and sets
// *entry; on any failure both are null.
void* EditorModule::open_editor_library(const void* anchor, const NymEditorEntry** entry) {
    *entry = nullptr;
    HMODULE self = nullptr;
    // The first flag makes anchor an address instead of a module name; the second takes no
    // reference, so self needs no FreeLibrary.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(anchor), &self))
        return nullptr;
    constexpr DWORD kCapacity = 4096;
    wchar_t path[kCapacity];
    const DWORD length = GetModuleFileNameW(self, path, kCapacity);
    // A length equal to the capacity means the path was cut.
    if (length == 0 || length >= kCapacity) return nullptr;
    // Keeps the last separator: C:\a\b.dll gives 5, the length of C:\a\.
    DWORD folder = length;
    while (folder > 0 && path[folder - 1] != L'\\' && path[folder - 1] != L'/') --folder;
    const char* file = NYM_EDITOR_MODULE_FILE;
    const size_t file_length = std::strlen(file);
    if (folder + file_length + 1 > kCapacity) return nullptr;
    // Runs to file_length inclusive, to copy the terminator too.
    for (size_t i = 0; i <= file_length; ++i) path[folder + i] = static_cast<wchar_t>(file[i]);
    // The error mode belongs to the whole process, so the host's is put back straight after the
    // load.
    const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // With this flag the DLL's own dependencies are searched for in its folder, not the host
    // program's.
    HMODULE library = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    SetErrorMode(old_mode);
    if (library == nullptr) return nullptr;
    const auto entry_function = reinterpret_cast<NymEditorEntryFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, NYM_EDITOR_ENTRY_SYMBOL)));
    *entry = entry_function != nullptr ? entry_function(NYM_EDITOR_ABI_VERSION) : nullptr;
    if (*entry == nullptr) {
        FreeLibrary(library);
        return nullptr;
    }
    return library;
}

void EditorModule::close_editor_library(void* library) {
    FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace nym_editor
