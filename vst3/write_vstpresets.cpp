// Writes each factory preset as a .vstpreset file, which any VST 3 host loads into the
// component and the controller: the header ("VST3", version 1, the component's class id as
// 32 hex digits, the chunk list's offset), the state record the component's getState writes
// for the preset's values as the "Comp" chunk, then the chunk list. Run by the build:
//
//   nym_vst3_write_presets FOLDER
#include "dsp/description.h"
#include "dsp/state_record.h"
#include "presets/factory_presets.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void put_bytes(std::vector<uint8_t>& out, const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + size);
}

void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> vstpreset(const nym_presets::FactoryPreset& preset) {
    nym_dsp::StateRecord record = nym_dsp::default_state();
    const nym_presets::Values values = nym_presets::values_of(preset);
    for (int32_t i = 0; i < nym_params::kNumValues; ++i)
        nym_dsp::set_value(record, i, values[static_cast<size_t>(i)]);
    const auto comp = nym_dsp::encode_state(record);

    std::vector<uint8_t> out;
    put_bytes(out, "VST3", 4);
    put_le(out, 1, 4);
    char class_id[33];
    const uint32_t* w = nym_params::kIdentity.vst3_class_id;
    std::snprintf(class_id, sizeof class_id, "%08X%08X%08X%08X", w[0], w[1], w[2], w[3]);
    put_bytes(out, class_id, 32);
    constexpr uint64_t kHeader = 48;
    const uint64_t list_at = kHeader + comp.size();
    put_le(out, list_at, 8);
    put_bytes(out, comp.data(), comp.size());
    put_bytes(out, "List", 4);
    put_le(out, 1, 4);
    put_bytes(out, "Comp", 4);
    put_le(out, kHeader, 8);
    put_le(out, comp.size(), 8);
    return out;
}

// Hosts show the file name as the preset's name: characters no file system takes become "_".
std::string file_name(const char* name) {
    std::string out;
    for (const char* c = name; *c != '\0'; ++c)
        out += std::string("\\*?/:<>|\"").find(*c) == std::string::npos ? *c : '_';
    return out + ".vstpreset";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nym_vst3_write_presets FOLDER\n");
        return 2;
    }
    for (const nym_presets::FactoryPreset& preset : nym_presets::factory_presets()) {
        const std::string path = std::string(argv[1]) + "/" + file_name(preset.name);
        const std::vector<uint8_t> bytes = vstpreset(preset);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        const bool written =
            file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (file != nullptr && std::fclose(file) != 0) return 1;
        if (!written) {
            std::fprintf(stderr, "nym_vst3_write_presets: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
