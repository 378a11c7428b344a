// The user presets' text format (see preset_file.h for its shape), read and written without
// allocating and without the C++ runtime's exceptions, so that the plug-in modules share it
// with the tools: fixed buffers in, fixed records out.
#pragma once

#include "factory_presets.h"

#include <cstddef>
#include <string_view>

namespace nym_presets {

inline constexpr int kFileVersion = 1;
inline constexpr const char* kFileExtension = ".n3eqpreset";
// A preset is a few hundred bytes; anything larger is not one.
inline constexpr size_t kLargestFile = 16 * 1024;

struct PresetText {
    Values values;
    char name[128];
    char description[256];
};

// False with `error` (zero-terminated, cut to `error_size`) saying which line and why; then
// `out` holds nothing of the text.
bool parse_preset(std::string_view text, PresetText& out, char* error, size_t error_size);

// The text for the values, name and description; the length it needs (as snprintf): the
// text is whole when that is less than `size`.
size_t format_preset(const PresetText& preset, char* text, size_t size);

// The whole file through C stdio.
bool read_preset_path(const char* path, PresetText& out, char* error, size_t error_size);

// The shortest text that reads back as exactly `value` ("100", "0.7", "-2.5"); its length.
size_t format_exact(double value, char* text, size_t size);

// The user folder (see preset_file.h) into `out`; false when the environment names no home
// or it does not fit.
bool user_folder_path(char* out, size_t size);

}  // namespace nym_presets
