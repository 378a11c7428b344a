// The LV2 UI: the shared editor in an X11 child window of the host's (ui:parent), pumped
// from the host's idle call (ui:idleInterface). It talks to the plug-in through the
// host: an edit writes the control port with write_function (inside ui:touch gestures
// when the host offers them), and port_event moves the handles and fields. The meters'
// audio alone comes straight from the plug-in's tap, where the host offers its instance
// and extension data (lv2/audio_tap_extension.h); elsewhere the meters stay at rest.
#include "dsp/parameters.h"
#include "editor/audio_pump.h"
#include "editor/setting_tools.h"
#include "editor/x11_window.h"
#include "lv2/audio_tap_extension.h"
#include "lv2/nym3bandeq_lv2.h"

#include <lv2/atom/atom.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace nym_lv2 {

// Hands the host a descriptor whose instantiate builds one UI object, and open() collects the
// host's features and creates the window. From then on values flow two ways: port_event puts port
// values into the editor, and the editor's edits come back through tools_ to begin_edit,
// perform_edit and end_edit, which call the host. The editor counts bypass as 1 while the Enabled
// port counts processing as 1, so the value is turned round in both directions. The host gets the
// object only after open() succeeds, so later calls use window_ without a check.
constexpr const char* kUiUri = nym_params::kIdentity.lv2_ui_uri;

namespace {

// Editor index (0..14, 15 the bypass) to port, and back.
uint32_t port_of(int32_t index) {
    // The parameter table holds the bypass among the controls, so one lookup serves all rows:
    // index 0 gives port 4, index 15 gives port 20 and index 16 gives port 21. The index is not
    // checked here.
    return static_cast<uint32_t>(nym_params::kParameters[index].lv2_port);
}

class Nym3BandEQ_LV2UI final : public nym_editor::EditorHost {
public:
    Nym3BandEQ_LV2UI(LV2UI_Write_Function write, LV2UI_Controller controller)
        : write_(write),
          controller_(controller) {}

    ~Nym3BandEQ_LV2UI() {
        // tap_ is set only once the tap is held, so a UI that was refused it does not close
        // another's. The call runs on the plug-in's instance, which must still exist at this
        // point.
        if (tap_ != nullptr) tap_->close(instance_);
    }

    bool open(const LV2_Feature* const* features, LV2UI_Widget* widget) {
        void* parent = nullptr;
        const LV2_URID_Map* map = nullptr;
        const LV2_Options_Option* options = nullptr;
        void* instance = nullptr;
        const LV2_Extension_Data_Feature* data_access = nullptr;
        // The list ends at a null entry and may come in any order, so everything is gathered first
        // and acted on after the loop.
        for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
            const char* uri = features[i]->URI;
            void* data = features[i]->data;
            if (std::strcmp(uri, LV2_UI__parent) == 0) parent = data;
            if (std::strcmp(uri, LV2_UI__resize) == 0) resize_ = static_cast<LV2UI_Resize*>(data);
            if (std::strcmp(uri, LV2_UI__touch) == 0) touch_ = static_cast<LV2UI_Touch*>(data);
            if (std::strcmp(uri, LV2_URID__map) == 0) map = static_cast<LV2_URID_Map*>(data);
            if (std::strcmp(uri, LV2_OPTIONS__options) == 0)
                options = static_cast<const LV2_Options_Option*>(data);
            if (std::strcmp(uri, LV2_INSTANCE_ACCESS_URI) == 0) instance = data;
            if (std::strcmp(uri, LV2_DATA_ACCESS_URI) == 0)
                data_access = static_cast<const LV2_Extension_Data_Feature*>(data);
        }
        if (parent == nullptr) return false;

        nym_editor::WindowOptions window_options;
        // Options are keyed by mapped numbers, so they mean nothing without the host's URID map;
        // the window then opens with its defaults.
        if (map != nullptr && options != nullptr) read_options(*map, options, window_options);
        window_ = nym_editor::X11EditorWindow::open(reinterpret_cast<uintptr_t>(parent), tools_,
                                                    window_options);
        if (!window_) return false;
        // The editor belongs to the window, so the tools can be attached only after the window has
        // opened.
        tools_.attach(window_->editor());
        *widget = reinterpret_cast<LV2UI_Widget>(static_cast<uintptr_t>(window_->window()));
        const nym_editor::Editor& e = window_->editor();
        if (resize_ != nullptr)
            resize_->ui_resize(resize_->handle, e.pixel_width(), e.pixel_height());
        // Comes after the last failure return, and its own outcome does not matter to open(): a UI
        // without the tap still works.
        open_tap(instance, data_access);
        return true;
    }

    // The plug-in's tap, when the host gives both its instance and its extension data.
    void open_tap(void* instance, const LV2_Extension_Data_Feature* data_access) {
        if (instance == nullptr || data_access == nullptr || data_access->data_access == nullptr)
            return;
        const auto* tap =
            static_cast<const AudioTapExtension*>(data_access->data_access(kAudioTapExtensionUri));
        // All three functions are checked once here, since later calls use them unchecked.
        if (tap == nullptr || tap->open == nullptr || tap->close == nullptr || tap->read == nullptr)
            return;
        if (tap->open(instance) == 0) return;  // another UI holds it
        tap_ = tap;
        instance_ = instance;
    }

    void port_event(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        // Format 0 is LV2's plain float control value; anything else is ignored.
        if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
        const float v = *static_cast<const float*>(buffer);
        nym_editor::Editor& e = window_->editor();
        // Port 7 becomes index 3. The latency port, 19, lies between the ranges tested here and is
        // dropped.
        if (port >= FirstControl && port < FirstControl + kNumControls) {
            e.set_value(static_cast<int32_t>(port - FirstControl), static_cast<double>(v));
        } else if (port == Enabled) {
            // Enabled at 0 shows as bypass 1, and Enabled at 1 as bypass 0.
            e.set_value(nym_editor::kBypassIndex, v < 0.5f ? 1.0 : 0.0);
        } else if (port >= FirstLaterControl && port < PortCount) {
            e.set_value(nym_editor::kBypassIndex + 1 + static_cast<int32_t>(port - FirstLaterControl),
                        static_cast<double>(v));
        }
    }

    int idle() {
        // read_audio uses tap_ unchecked, so it is passed on only while the tap is held.
        audio_.pump(window_->editor(), tap_ != nullptr ? read_audio : nullptr, this);
        // LV2 takes a nonzero result to mean that the UI has closed.
        return window_->idle() ? 0 : 1;
    }

    static int32_t read_audio(void* context, float* const* channels, int32_t capacity,
                              int32_t* bypassed) {
        auto& self = *static_cast<Nym3BandEQ_LV2UI*>(context);
        // The plug-in's read writes 0 to the bypass flag, so the editor's own value has to be
        // stored after this call.
        const int32_t n = self.tap_->read(self.instance_, channels, capacity, bypassed);
        *bypassed = self.window_->editor().value(nym_editor::kBypassIndex) >= 0.5 ? 1 : 0;
        return n;
    }
    int host_resized(int width, int height) {
        window_->set_size(width, height);
        return 0;
    }

    void begin_edit(int32_t index) override {
        if (touch_ != nullptr) touch_->touch(touch_->handle, port_of(index), true);
    }
    void perform_edit(int32_t index, double value) override {
        float v = static_cast<float>(value);
        // The reverse of port_event: bypass 1 is sent as Enabled 0.
        if (index == nym_editor::kBypassIndex) v = value >= 0.5 ? 0.0f : 1.0f;
        write_(controller_, port_of(index), sizeof v, 0, &v);
    }
    void end_edit(int32_t index) override {
        if (touch_ != nullptr) touch_->touch(touch_->handle, port_of(index), false);
    }
    bool request_resize(int32_t width, int32_t height) override {
        // False tells the editor that no resize took place; the host's ui_resize itself reports
        // success as 0.
        if (resize_ == nullptr) return false;
        return resize_->ui_resize(resize_->handle, width, height) == 0;
    }

private:
    // The host's rate (param:sampleRate) and scale factor (ui:scaleFactor), where given.
    static void read_options(const LV2_URID_Map& map, const LV2_Options_Option* options,
                             nym_editor::WindowOptions& out) {
        const LV2_URID rate = map.map(map.handle, LV2_PARAMETERS__sampleRate);
        const LV2_URID scale = map.map(map.handle, LV2_UI__scaleFactor);
        const LV2_URID atom_float = map.map(map.handle, LV2_ATOM__Float);
        const LV2_URID atom_double = map.map(map.handle, LV2_ATOM__Double);
        // The array ends at the entry whose key is 0.
        for (const LV2_Options_Option* o = options; o->key != 0; ++o) {
            double v = 0.0;
            // Type and size must both match before the value is read through a float or double
            // pointer; options of other types are skipped.
            if (o->type == atom_float && o->size == sizeof(float)) {
                v = static_cast<double>(*static_cast<const float*>(o->value));
            } else if (o->type == atom_double && o->size == sizeof(double)) {
                v = *static_cast<const double*>(o->value);
            } else {
                continue;
            }
            // The same test the plug-in's instantiate makes; a rate that fails it leaves the
            // window's default in place.
            if (o->key == rate && nym_params::accepts_sample_rate(v)) out.sample_rate = v;
            // A scale outside 0.5 to 8, or one that is not a number, fails the comparison and is
            // ignored.
            if (o->key == scale && v >= 0.5 && v <= 8.0) out.host_scale = v;
        }
    }

    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    // Both features belong to the host and stay null when it does not offer them.
    LV2UI_Resize* resize_ = nullptr;
    LV2UI_Touch* touch_ = nullptr;
    // Undo, A/B and presets between the editor and the ports, sent on as edits.
    nym_editor::SettingTools tools_{*this};
    // Non-null exactly while this UI holds the tap; instance_ is set together with it.
    const AudioTapExtension* tap_ = nullptr;
    void* instance_ = nullptr;
    nym_editor::AudioPump audio_;
    // Declared last so that it is destroyed first, while the tools_ it was opened with still
    // exist.
    std::unique_ptr<nym_editor::X11EditorWindow> window_;
};

// The handle must be the pointer instantiate returned, of this very class, for the cast from void
// to be valid.
Nym3BandEQ_LV2UI& ui(LV2UI_Handle handle) { return *static_cast<Nym3BandEQ_LV2UI*>(handle); }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* plugin_uri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    // perform_edit calls the write function without a check, so a host that gives none is turned
    // away here.
    if (plugin_uri == nullptr || std::strcmp(plugin_uri, kPluginUri) != 0 || write == nullptr)
        return nullptr;
    auto* instance = new (std::nothrow) Nym3BandEQ_LV2UI(write, controller);
    if (instance == nullptr) return nullptr;
    if (!instance->open(features, widget)) {
        delete instance;
        return nullptr;
    }
    return instance;
}

void cleanup(LV2UI_Handle handle) { delete static_cast<Nym3BandEQ_LV2UI*>(handle); }

void port_event(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
                const void* buffer) {
    ui(handle).port_event(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) { return ui(handle).idle(); }

int resize(LV2UI_Feature_Handle handle, int width, int height) {
    // A host calling the UI's own resize interface passes the UI handle here, which is why kResize
    // can leave its handle null.
    return ui(static_cast<LV2UI_Handle>(handle)).host_resized(width, height);
}

constexpr LV2UI_Idle_Interface kIdle = {idle};
constexpr LV2UI_Resize kResize = {nullptr, resize};

const void* extension_data(const char* uri) {
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    if (std::strcmp(uri, LV2_UI__resize) == 0) return &kResize;
    return nullptr;
}

constexpr LV2UI_Descriptor kUiDescriptor = {kUiUri, instantiate, cleanup, port_event,
                                            extension_data};

}  // namespace

}  // namespace nym_lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    // Hosts count up from 0 until they get null, so this module offers a single UI.
    return index == 0 ? &nym_lv2::kUiDescriptor : nullptr;
}
