// The C side of the plug-in: the descriptor, the factory, the plugin record and the
// extension tables, each function passing the call on to Nym3BandEQ_CLAP. Calls a host
// should not make (an instance not yet initialised, null pointers, an unknown id) are
// answered as failures rather than trusted.
#include "clap/nym3bandeq_clap.h"
#include "clap/preset_discovery.h"

#include "clap/interface/extensions.h"
#if NYM_CLAP_GUI
#include "clap/nym3bandeq_clap_gui.h"
#endif

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nym_clap {

using namespace clap;

namespace {

// Ends with a null pointer because the descriptor passes no length: the reader walks the array
// until it meets the null.
constexpr const char* kFeatures[] = {feature::AudioEffect, feature::Equalizer, feature::Stereo,
                                     nullptr};

// One identity serves both the published descriptor and the id check in factory_create, so the id
// a host reads is the id it can create by.
constexpr const nym_params::Identity& kId = nym_params::kIdentity;
constexpr PluginDescriptor kDescriptor = {
    InterfaceVersion, kId.clap_id,     kId.name,    kId.vendor,      kId.url,
    kId.manual_url,   kId.support_url, kId.version, kId.description, kFeatures,
};

// One heap block holds both the record the host sees and the objects behind it. The record's
// pluginData points back at this block, so an Instance must not be copied or moved once
// create_plugin has filled the record.
struct Instance {
    explicit Instance(const Host* h) : host(h), plugin(h) {}

    const Host* host;
    // Empty during construction; create_plugin fills it afterwards, because it needs the address
    // of the finished instance.
    Plugin record{};
    Nym3BandEQ_CLAP plugin;
#if NYM_CLAP_GUI
    // After the plug-in, so that an editor the host left open goes first.
    Nym3BandEQ_ClapGui gui{plugin, host};
#endif
    // Set only by plugin_init. Until it is true, ready() yields null and the calls that go through
    // it return their failure value or do nothing.
    bool initialised = false;
};

// Ignores whether init has run, so it serves the calls that must work before that: init itself,
// destroy and the extension lookup.
Instance* instance_of(const Plugin* plugin) {
    return plugin != nullptr ? static_cast<Instance*>(plugin->pluginData) : nullptr;
}

// The instance, once its init has succeeded.
Nym3BandEQ_CLAP* ready(const Plugin* plugin) {
    Instance* instance = instance_of(plugin);
    return instance != nullptr && instance->initialised ? &instance->plugin : nullptr;
}

// ---- audio ports

uint32_t ports_count(const Plugin* plugin, bool is_input) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    // Before init the host is told there are no ports, which keeps it from asking for details of
    // one.
    return p != nullptr ? p->audio_port_count(is_input) : 0;
}

bool ports_get(const Plugin* plugin, uint32_t index, bool is_input, AudioPortInfo* info) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    // The order of the && chain matters: info is dereferenced only after its null check. Whether
    // the index is in range is left to audio_port_info.
    return p != nullptr && info != nullptr && p->audio_port_info(index, is_input, *info);
}

// Filled by position, so the functions must stand in the order of the struct's fields. The tables
// have static storage because plugin_get_extension hands out their addresses.
constexpr PluginAudioPorts kAudioPorts = {ports_count, ports_get};

// ---- parameters

uint32_t params_count(const Plugin* plugin) { return ready(plugin) != nullptr ? kParamCount : 0; }

bool params_get_info(const Plugin* plugin, uint32_t index, ParamInfo* info) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    return p != nullptr && info != nullptr && p->param_info(index, *info);
}

bool params_get_value(const Plugin* plugin, Id id, double* value) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    return p != nullptr && value != nullptr && p->param_value(id, *value);
}

bool params_value_to_text(const Plugin* plugin, Id id, double value, char* text,
                          uint32_t capacity) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    // The buffer and its capacity go on as the host gave them; value_to_text decides what to do
    // with them.
    return p != nullptr && p->value_to_text(id, value, text, capacity);
}

bool params_text_to_value(const Plugin* plugin, Id id, const char* text, double* value) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    return p != nullptr && value != nullptr && p->text_to_value(id, text, *value);
}

void params_flush(const Plugin* plugin, const InputEvents* in, const OutputEvents* out) {
    // Either event list is passed on as it came, null included. Before init the call does nothing.
    if (Nym3BandEQ_CLAP* p = ready(plugin)) p->flush(in, out);
}

constexpr PluginParams kParams = {params_count,         params_get_info,      params_get_value,
                                  params_value_to_text, params_text_to_value, params_flush};

// ---- state

bool state_save(const Plugin* plugin, const OStream* stream) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    return p != nullptr && p->save(stream);
}

bool state_load(const Plugin* plugin, const IStream* stream) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    return p != nullptr && p->load(stream);
}

constexpr PluginState kState = {state_save, state_load};

// ---- presets

bool preset_load_from_location(const Plugin* plugin, uint32_t kind, const char* location, const char* key) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    // Kind, location and key are passed on unchecked, since CLAP lets the location be null for
    // presets held inside the plug-in.
    return p != nullptr && p->load_preset(kind, location, key);
}

constexpr PluginPresetLoad kPresetLoad = {preset_load_from_location};

// ---- latency

uint32_t latency_get(const Plugin* plugin) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    return p != nullptr ? p->latency() : 0;
}

constexpr PluginLatency kLatency = {latency_get};

// ---- the editor, where the build has one (Linux, with X11 and cairo to build it)

#if NYM_CLAP_GUI

// The editor, once the instance is initialised.
Nym3BandEQ_ClapGui* gui_of(const Plugin* plugin) {
    Instance* instance = instance_of(plugin);
    return instance != nullptr && instance->initialised ? &instance->gui : nullptr;
}

// Created, too.
Nym3BandEQ_ClapGui* open_gui(const Plugin* plugin) {
    // The guard for calls that need an existing editor, from scaling to timers. The API queries,
    // create and destroy use gui_of instead, as they make sense without one.
    Nym3BandEQ_ClapGui* g = gui_of(plugin);
    return g != nullptr && g->created() ? g : nullptr;
}

bool gui_is_api_supported(const Plugin* plugin, const char* api, bool is_floating) {
    return gui_of(plugin) != nullptr && Nym3BandEQ_ClapGui::is_api_supported(api, is_floating);
}

bool gui_get_preferred_api(const Plugin* plugin, const char** api, bool* is_floating) {
    // All checks come before the first write, so on failure the host's variables keep their
    // values.
    if (gui_of(plugin) == nullptr || api == nullptr || is_floating == nullptr) return false;
    *api = window_api::X11;
    *is_floating = false;
    return true;
}

bool gui_create(const Plugin* plugin, const char* api, bool is_floating) {
    Nym3BandEQ_ClapGui* g = gui_of(plugin);
    return g != nullptr && g->create(api, is_floating);
}

void gui_destroy(const Plugin* plugin) {
    // Goes through gui_of, not open_gui, so destroy() is also reached when no editor has been
    // created.
    if (Nym3BandEQ_ClapGui* g = gui_of(plugin)) g->destroy();
}

bool gui_set_scale(const Plugin* plugin, double scale) {
    Nym3BandEQ_ClapGui* g = open_gui(plugin);
    return g != nullptr && g->set_scale(scale);
}

bool gui_get_size(const Plugin* plugin, uint32_t* width, uint32_t* height) {
    Nym3BandEQ_ClapGui* g = open_gui(plugin);
    return g != nullptr && width != nullptr && height != nullptr && g->size(*width, *height);
}

bool gui_can_resize(const Plugin* plugin) { return open_gui(plugin) != nullptr; }

bool gui_get_resize_hints(const Plugin* plugin, GuiResizeHints* hints) {
    // The hints written below allow resizing in both directions with no fixed aspect ratio, so the
    // two ratio numbers stay 0. This has to agree with gui_can_resize, which says yes for every
    // open editor.
    if (open_gui(plugin) == nullptr || hints == nullptr) return false;
    *hints = {true, true, false, 0, 0};
    return true;
}

bool gui_adjust_size(const Plugin* plugin, uint32_t* width, uint32_t* height) {
    Nym3BandEQ_ClapGui* g = open_gui(plugin);
    // Width and height carry values both ways: adjust_size gets them as references to the host's
    // own variables, holding the size the host proposes.
    return g != nullptr && width != nullptr && height != nullptr && g->adjust_size(*width, *height);
}

bool gui_set_size(const Plugin* plugin, uint32_t width, uint32_t height) {
    Nym3BandEQ_ClapGui* g = open_gui(plugin);
    return g != nullptr && g->set_size(width, height);
}

bool gui_set_parent(const Plugin* plugin, const Window* window) {
    Nym3BandEQ_ClapGui* g = open_gui(plugin);
    return g != nullptr && g->set_parent(window);
}

// A floating window is never offered, so there is nothing to be transient for or to title.
bool gui_set_transient(const Plugin*, const Window*) { return false; }
void gui_suggest_title(const Plugin*, const char*) {}

bool gui_show(const Plugin* plugin) {
    Nym3BandEQ_ClapGui* g = open_gui(plugin);
    return g != nullptr && g->show();
}

bool gui_hide(const Plugin* plugin) {
    Nym3BandEQ_ClapGui* g = open_gui(plugin);
    return g != nullptr && g->hide();
}

constexpr PluginGui kGui = {gui_is_api_supported,
                            gui_get_preferred_api,
                            gui_create,
                            gui_destroy,
                            gui_set_scale,
                            gui_get_size,
                            gui_can_resize,
                            gui_get_resize_hints,
                            gui_adjust_size,
                            gui_set_size,
                            gui_set_parent,
                            gui_set_transient,
                            gui_suggest_title,
                            gui_show,
                            gui_hide};

void timer_on_timer(const Plugin* plugin, Id timer_id) {
    // A tick that arrives after the editor is gone ends here, because open_gui then returns null.
    if (Nym3BandEQ_ClapGui* g = open_gui(plugin)) g->on_timer(timer_id);
}

constexpr PluginTimerSupport kTimerSupport = {timer_on_timer};

void fd_on_fd(const Plugin* plugin, int fd, uint32_t flags) {
    if (Nym3BandEQ_ClapGui* g = open_gui(plugin)) g->on_fd(fd, flags);
}

constexpr PluginPosixFdSupport kPosixFdSupport = {fd_on_fd};

#endif

// ---- the instance

bool plugin_init(const Plugin* plugin) {
    Instance* instance = instance_of(plugin);
    if (instance == nullptr) return false;
    // A repeated call after success does not run init() again and returns true. After a failure
    // the flag stays false, so the host may try again.
    if (!instance->initialised) instance->initialised = instance->plugin.init();
    return instance->initialised;
}

void plugin_destroy(const Plugin* plugin) {
    Instance* instance = instance_of(plugin);
    if (instance == nullptr) return;
    // The order is fixed: deactivate while the object is still whole, then run the destructor by
    // hand, as placement new requires, then free the malloc block. The record lies inside that
    // block, so the host's plugin pointer is dead afterwards. An instance whose init never ran is
    // released the same way.
    if (instance->plugin.is_active()) instance->plugin.deactivate();
    instance->~Instance();
    std::free(instance);
}

bool plugin_activate(const Plugin* plugin, double rate, uint32_t min_frames, uint32_t max_frames) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    return p != nullptr && p->activate(rate, min_frames, max_frames);
}

void plugin_deactivate(const Plugin* plugin) {
    if (Nym3BandEQ_CLAP* p = ready(plugin)) p->deactivate();
}

bool plugin_start_processing(const Plugin* plugin) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    return p != nullptr && p->start_processing();
}

void plugin_stop_processing(const Plugin* plugin) {
    if (Nym3BandEQ_CLAP* p = ready(plugin)) p->stop_processing();
}

void plugin_reset(const Plugin* plugin) {
    if (Nym3BandEQ_CLAP* p = ready(plugin)) p->reset();
}

ProcessStatus plugin_process(const Plugin* plugin, const Process* process) {
    Nym3BandEQ_CLAP* p = ready(plugin);
    // Process is handed on as a reference, so a null pointer has to be stopped here. In that case
    // the output buffers are left untouched.
    if (p == nullptr || process == nullptr) return process_status::Error;
    return p->process(*process);
}

const void* plugin_get_extension(const Plugin* plugin, const char* id) {
    // Asks instance_of rather than ready, so the tables can be fetched before init has succeeded;
    // their functions make that check themselves on each call.
    if (instance_of(plugin) == nullptr || id == nullptr) return nullptr;
    if (std::strcmp(id, extension::AudioPorts) == 0) return &kAudioPorts;
    if (std::strcmp(id, extension::Params) == 0) return &kParams;
    if (std::strcmp(id, extension::State) == 0) return &kState;
    if (std::strcmp(id, extension::Latency) == 0) return &kLatency;
    // The preset-load extension is known under two ids, and both lead to the same table.
    if (std::strcmp(id, extension::PresetLoad) == 0 || std::strcmp(id, extension::PresetLoadCompat) == 0)
        return &kPresetLoad;
#if NYM_CLAP_GUI
    if (std::strcmp(id, extension::Gui) == 0) return &kGui;
    if (std::strcmp(id, extension::TimerSupport) == 0) return &kTimerSupport;
    if (std::strcmp(id, extension::PosixFdSupport) == 0) return &kPosixFdSupport;
#endif
    return nullptr;
}

void plugin_on_main_thread(const Plugin*) {}

// ---- the factory and the entry

uint32_t factory_count(const PluginFactory*) { return 1; }

const PluginDescriptor* factory_descriptor(const PluginFactory*, uint32_t index) {
    // Must agree with factory_count: with a count of 1, index 0 is the only valid one.
    return index == 0 ? &kDescriptor : nullptr;
}

const Plugin* factory_create(const PluginFactory*, const Host* host, const char* plugin_id) {
    // Compared by content, so a host may pass its own copy of the id. A null host is caught later,
    // in create_plugin.
    if (plugin_id == nullptr || std::strcmp(plugin_id, kId.clap_id) != 0) return nullptr;
    return create_plugin(host);
}

constexpr PluginFactory kFactory = {factory_count, factory_descriptor, factory_create};

// Hosts may initialise the entry more than once; only the count matters, as there is
// nothing to set up.
std::atomic<int> g_init_count{0};

}  // namespace

const PluginDescriptor& descriptor() { return kDescriptor; }

// The host record must stay valid until destroy; no host function is called here.
const Plugin* create_plugin(const Host* host) {
    // Checked before anything is allocated, so a refusal leaves nothing to clean up.
    if (host == nullptr || !isCompatibleVersion(host->clapVersion)) return nullptr;
    // From malloc, not the C++ runtime's operator new: that one reports failure with an
    // exception, and linking it would bring the runtime's exception machinery into the
    // module, whose buffer outlives an unload. Plain malloc rather than aligned_alloc,
    // which Windows' C library lacks; malloc's alignment is enough for the instance.
    static_assert(alignof(Instance) <= alignof(std::max_align_t));
    void* memory = std::malloc(sizeof(Instance));
    if (memory == nullptr) return nullptr;
    auto* instance = new (memory) Instance(host);
    // Filled by position in the order of the record's fields. The instance pointer in second place
    // is the pluginData that instance_of reads back.
    instance->record = {&kDescriptor,
                        instance,
                        plugin_init,
                        plugin_destroy,
                        plugin_activate,
                        plugin_deactivate,
                        plugin_start_processing,
                        plugin_stop_processing,
                        plugin_reset,
                        plugin_process,
                        plugin_get_extension,
                        plugin_on_main_thread};
    // Points into the block, not at its start, so it must never be passed to free. It goes back
    // through plugin_destroy, which finds the start by way of pluginData.
    return &instance->record;
}

bool entry_init(const char*) {
    // Each successful init is to be paired with one entry_deinit: after two inits and one deinit
    // the count is 1 and the factories are still handed out.
    g_init_count.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void entry_deinit() {
    // Lowers the count but never below 0. If two threads call this at count 1, one swaps 1 for 0;
    // the other's exchange fails, reloads count as 0 and ends the loop. A plain subtraction would
    // reach -1, and the next init would only bring it back to 0, where entry_get_factory still
    // refuses.
    int count = g_init_count.load(std::memory_order_acquire);
    while (count > 0 &&
           !g_init_count.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
}

const void* entry_get_factory(const char* factory_id) {
    // No factory is given out before the first init or after the last matching deinit.
    if (factory_id == nullptr || g_init_count.load(std::memory_order_acquire) <= 0) return nullptr;
    if (std::strcmp(factory_id, PluginFactoryId) == 0) return &kFactory;
    if (std::strcmp(factory_id, PresetDiscoveryFactoryId) == 0 ||
        std::strcmp(factory_id, PresetDiscoveryFactoryIdCompat) == 0)
        return &preset_discovery_factory();
    return nullptr;
}

}  // namespace nym_clap
