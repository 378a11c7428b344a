/*
 * Loads a VST 2.x module, finds its entry and drives the effect record that the entry returns.
 * Requests go out through dispatch() or the record's function pointers, while the effect's own
 * questions come back through host_callback(), which finds the instance by the record's `user`
 * field. An instance is opened and told its rate and block size on construction, is started before
 * processing, and is stopped and closed on destruction.
 */
#include "vst2_host.h"

#include "hosts/host_error.h"
#include "hosts/text_util.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <link.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// The instance whose VSTPluginMain call is under way: a module may call back before
// the host has its record and could set `user`.
thread_local Vst2Instance* instance_being_created = nullptr;

#if !defined(_WIN32)
// Passes the symbol on only if the object that contains it has the same load address as the
// library behind the handle. A failed query of either address counts as not found.
void* defined_in(void* library, void* symbol) {
    if (symbol == nullptr) return nullptr;
    link_map* map = nullptr;
    Dl_info info{};
    if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
    if (::dladdr(symbol, &info) == 0) return nullptr;
    return reinterpret_cast<uintptr_t>(info.dli_fbase) == map->l_addr ? symbol : nullptr;
}
#endif

constexpr size_t kTextBuffer = 256;

// The bounded length keeps the read inside the buffer even when a text fills it without a
// terminator.
std::string text_from(const std::array<char, kTextBuffer>& buffer) {
    return text::trim(std::string_view(buffer.data(), ::strnlen(buffer.data(), buffer.size())));
}

}  // namespace

Vst2Module::Vst2Module(const std::string& path) : PluginModule(path), library_(path) {
    // Must come before the lookup, which answers null for a library that did not load and would
    // give the wrong message.
    require_loaded(library_);
    void* entry = library_.symbol("VSTPluginMain");
#if !defined(_WIN32)
    // Older Linux modules export the same entry under the name "main" only. The lookup
    // through the handle could in principle resolve to another object's "main", so the
    // symbol must come from the module itself.
    if (entry == nullptr) entry = defined_in(library_.native_handle(), library_.symbol("main"));
#endif
    if (entry == nullptr)
        throw HostError("cannot load plug-in " + path + ": it exports no VSTPluginMain");
    entry_ = reinterpret_cast<PluginEntryProc>(entry);
}

Vst2Module::~Vst2Module() = default;

std::unique_ptr<PluginInstance> Vst2Module::instantiate(double sample_rate,
                                                        int32_t max_block) const {
    // The instance keeps no hold on the module, whose destruction unloads the code the effect
    // runs, so the module must outlive it.
    return std::make_unique<Vst2Instance>(*this, sample_rate, max_block);
}

Vst2Instance::Vst2Instance(const Vst2Module& module, double sample_rate, int32_t max_block)
    : PluginInstance(sample_rate, max_block) {
    // Lets callbacks made during the entry call already learn the rate and block size, which the
    // base class holds by now.
    instance_being_created = this;
    effect_ = module.entry()(&Vst2Instance::host_callback);
    instance_being_created = nullptr;
    if (effect_ == nullptr)
        throw HostError("plug-in " + module.path() + " made no effect instance");
    // Checked before anything else in the record is used. A throw from here skips the destructor,
    // so no Close goes to a record that was refused.
    if (effect_->magic != vst2::EffectMagic)
        throw HostError("plug-in " + module.path() + " returned a record that is not a VST 2.x effect");
    // Set before Open, so that callbacks made while opening find this instance through the record.
    effect_->user = this;
    dispatch(vst2::op::Open);
    // The rate travels in the float argument, the block size in the integer one.
    dispatch(vst2::op::SetSampleRate, 0, 0, nullptr, static_cast<float>(sample_rate));
    dispatch(vst2::op::SetBlockSize, 0, max_block);
}

Vst2Instance::~Vst2Instance() {
    // The effect must be switched off before it is closed.
    if (running_) stop();
    dispatch(vst2::op::Close);
}

intptr_t Vst2Instance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) const {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

intptr_t Vst2Instance::host_callback(AEffect* effect, int32_t opcode, int32_t, intptr_t,
                                       void*, float) {
    // Serves calls that come before the record has its `user`; once that is set, it takes
    // precedence. With neither, the rate and block size are answered with 0.
    const Vst2Instance* self = instance_being_created;
    if (effect != nullptr && effect->user != nullptr)
        self = static_cast<const Vst2Instance*>(effect->user);
    switch (opcode) {
    case vst2::host_op::Version: return 2400;
    case vst2::host_op::GetSampleRate:
        // The answer is an integer, so a fractional rate loses its fraction.
        return self != nullptr ? static_cast<intptr_t>(self->sample_rate()) : 0;
    case vst2::host_op::GetBlockSize: return self != nullptr ? self->max_block() : 0;
    default: return 0;  // no automation to record, no idle work, no other services
    }
}

std::string Vst2Instance::effect_name() const {
    // Zero-filled, so an effect that writes nothing yields an empty name; the other text queries
    // rely on the same.
    std::array<char, kTextBuffer> buffer{};
    dispatch(vst2::op::GetEffectName, 0, 0, buffer.data());
    return text_from(buffer);
}

std::string Vst2Instance::vendor() const {
    std::array<char, kTextBuffer> buffer{};
    dispatch(vst2::op::GetVendorString, 0, 0, buffer.data());
    return text_from(buffer);
}

std::string Vst2Instance::product() const {
    std::array<char, kTextBuffer> buffer{};
    dispatch(vst2::op::GetProductString, 0, 0, buffer.data());
    return text_from(buffer);
}

intptr_t Vst2Instance::vendor_version() const { return dispatch(vst2::op::GetVendorVersion); }

std::string Vst2Instance::parameter_name(int32_t index) const {
    std::array<char, kTextBuffer> buffer{};
    dispatch(vst2::op::GetParameterName, index, 0, buffer.data());
    return text_from(buffer);
}

std::string Vst2Instance::parameter_label(int32_t index) const {
    std::array<char, kTextBuffer> buffer{};
    dispatch(vst2::op::GetParameterLabel, index, 0, buffer.data());
    return text_from(buffer);
}

std::string Vst2Instance::parameter_display(int32_t index) const {
    std::array<char, kTextBuffer> buffer{};
    dispatch(vst2::op::GetParameterDisplay, index, 0, buffer.data());
    return text_from(buffer);
}

float Vst2Instance::parameter(int32_t index) const {
    return effect_->getParameter(effect_, index);
}

void Vst2Instance::set_normalised(int32_t index, float value) const {
    effect_->setParameter(effect_, index, value);
}

// The precision is set while the effect is still off, then it is switched on, and only then told
// that processing starts. stop() undoes the last two in reverse order.
void Vst2Instance::start(Precision precision) {
    dispatch(vst2::op::SetProcessPrecision, 0, precision == Precision::Double ? 1 : 0);
    dispatch(vst2::op::MainsChanged, 0, 1);
    dispatch(vst2::op::StartProcess);
    running_ = true;
}

void Vst2Instance::stop() {
    dispatch(vst2::op::StopProcess);
    dispatch(vst2::op::MainsChanged, 0, 0);
    running_ = false;
}

void Vst2Instance::process(float** inputs, float** outputs, int32_t frames) {
    if (can_replacing()) {
        effect_->processReplacing(effect_, inputs, outputs, frames);
        return;
    }
    // The accumulating entry adds to what the outputs hold, so without clearing them the previous
    // contents would be mixed into the block.
    for (int32_t c = 0; c < num_outputs(); ++c)
        std::fill(outputs[c], outputs[c] + frames, 0.0f);
    effect_->process(effect_, inputs, outputs, frames);
}

// There is no fallback as in the single-precision call: can_double() must be true.
void Vst2Instance::process(double** inputs, double** outputs, int32_t frames) {
    effect_->processDoubleReplacing(effect_, inputs, outputs, frames);
}

std::string Vst2Instance::shown_value(int32_t index) const {
    const std::string display = parameter_display(index);
    const std::string label = parameter_label(index);
    // Display "2500.000" and label "Hz" give "2500.000 Hz"; without a label no trailing blank is
    // added.
    return label.empty() ? display : display + " " + label;
}

std::optional<double> Vst2Instance::physical_value(int32_t index) const {
    // Reads the display text alone; one that does not begin with a number, such as "Off", gives no
    // value.
    return text::displayed_number(parameter_display(index));
}
