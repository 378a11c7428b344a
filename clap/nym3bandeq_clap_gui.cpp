#include "clap/nym3bandeq_clap_gui.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace nym_clap {

using namespace clap;

namespace {

// Host tables are used only when every member is there.
template <typename Table> const Table* host_table(const Host* host, const char* id) {
    if (host->getExtension == nullptr) return nullptr;
    return static_cast<const Table*>(host->getExtension(host, id));
}

bool complete(const HostGui* t) {
    return t != nullptr && t->resizeHintsChanged != nullptr && t->requestResize != nullptr &&
           t->requestShow != nullptr && t->requestHide != nullptr && t->closed != nullptr;
}
bool complete(const HostTimerSupport* t) {
    return t != nullptr && t->registerTimer != nullptr && t->unregisterTimer != nullptr;
}
bool complete(const HostPosixFdSupport* t) {
    return t != nullptr && t->registerFd != nullptr && t->modifyFd != nullptr &&
           t->unregisterFd != nullptr;
}

// Any address inside this module: the editor module is looked for beside it.
void anchor() {}

// The one window system of this build.
#ifdef _WIN32
constexpr const char* kWindowApi = window_api::Win32;
constexpr bool kNeedsHostTimer = false;  // the editor's window has its own
#else
constexpr const char* kWindowApi = window_api::X11;
constexpr bool kNeedsHostTimer = true;
#endif

}  // namespace

Nym3BandEQ_ClapGui::Nym3BandEQ_ClapGui(Nym3BandEQ_CLAP& plugin, const Host* host)
    : plugin_(plugin),
      host_(host) {
    // NaN equals nothing, itself included, so the first push_values sends every parameter whatever
    // its value.
    std::fill(std::begin(shown_), std::end(shown_), std::numeric_limits<double>::quiet_NaN());
}

// Harmless after an explicit destroy, which has nulled each handle it tests.
Nym3BandEQ_ClapGui::~Nym3BandEQ_ClapGui() { destroy(); }

bool Nym3BandEQ_ClapGui::is_api_supported(const char* api, bool is_floating) {
    return api != nullptr && std::strcmp(api, kWindowApi) == 0 && !is_floating;
}

bool Nym3BandEQ_ClapGui::create(const char* api, bool is_floating) {
    if (created() || !is_api_supported(api, is_floating)) return false;
    // The host's timer pumps the editor; without one it would never see its events.
    const auto* timer = host_table<HostTimerSupport>(host_, extension::TimerSupport);
    if (kNeedsHostTimer && !complete(timer)) return false;

    if (!module_.open(reinterpret_cast<const void*>(&anchor))) return false;
    entry_ = module_.entry();
    const NymEditorCallbacks callbacks = {this,           begin_edit, perform_edit, end_edit,
                                          request_resize, tick,       read_audio};
    const NymEditorOptions options = {plugin_.editor_sample_rate(), 0.0, nullptr};
    editor_ = entry_->create(&callbacks, &options);
    if (editor_ == nullptr) {
        destroy();
        return false;
    }
    if (kNeedsHostTimer) {
        if (!timer->registerTimer(host_, kEditorTimerMs, &timer_id_)) {
            destroy();
            return false;
        }
        host_timer_ = timer;
    }

    const auto* gui = host_table<HostGui>(host_, extension::Gui);
    host_gui_ = complete(gui) ? gui : nullptr;
    const auto* fd = host_table<HostPosixFdSupport>(host_, extension::PosixFdSupport);
    if (kNeedsHostTimer && complete(fd)) {
        const int connection = entry_->connection_fd(editor_);
        if (connection >= 0 && fd->registerFd(host_, connection, posix_fd_flag::Read)) {
            host_fd_ = fd;
            fd_ = connection;
        }
    }
    window_gone_ = false;
    push_values();
    tap_open_ = plugin_.audio_tap().open();
    return true;
}

void Nym3BandEQ_ClapGui::destroy() {
    if (tap_open_) plugin_.audio_tap().close();
    tap_open_ = false;
    if (host_fd_ != nullptr) host_fd_->unregisterFd(host_, fd_);
    if (host_timer_ != nullptr) host_timer_->unregisterTimer(host_, timer_id_);
    host_fd_ = nullptr;
    host_timer_ = nullptr;
    host_gui_ = nullptr;
    fd_ = -1;
    timer_id_ = InvalidId;
    if (editor_ != nullptr) entry_->destroy(editor_);
    editor_ = nullptr;
    entry_ = nullptr;
    module_.close();
    std::fill(std::begin(shown_), std::end(shown_), std::numeric_limits<double>::quiet_NaN());
    shown_rate_ = 0.0;
}

bool Nym3BandEQ_ClapGui::set_scale(double scale) {
    // The range is tested in the positive so that a NaN scale is refused as well.
    if (!created() || !(scale >= 0.5 && scale <= 8.0)) return false;
    entry_->set_host_scale(editor_, scale);
    return true;
}

bool Nym3BandEQ_ClapGui::size(uint32_t& width, uint32_t& height) const {
    if (!created()) return false;
    int32_t w = 0, h = 0;
    entry_->size(editor_, &w, &h);
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return true;
}

// Any size at least the minimum will do: the layout stretches to fill it.
bool Nym3BandEQ_ClapGui::adjust_size(uint32_t& width, uint32_t& height) const {
    if (!created()) return false;
    int32_t w = 0, h = 0;
    entry_->minimum_size(editor_, &w, &h);
    constexpr uint32_t kLargest = 16384;
    // With a minimum width of 800, a request for 500 becomes 800 and one for 20000 becomes 16384.
    // The upper limit also keeps the sizes within the int32_t that set_size passes on. std::clamp
    // requires the editor's minimum not to exceed that limit.
    width = std::clamp(width, static_cast<uint32_t>(w), kLargest);
    height = std::clamp(height, static_cast<uint32_t>(h), kLargest);
    return true;
}

bool Nym3BandEQ_ClapGui::set_size(uint32_t width, uint32_t height) {
    // Adjusts the local copies, so a size below the minimum is raised and accepted, not refused.
    if (!adjust_size(width, height)) return false;
    entry_->set_size(editor_, static_cast<int32_t>(width), static_cast<int32_t>(height));
    return true;
}

bool Nym3BandEQ_ClapGui::set_parent(const Window* window) {
    if (!created() || window == nullptr || window->api == nullptr ||
        std::strcmp(window->api, kWindowApi) != 0)
        return false;
#ifdef _WIN32
    const uintptr_t parent = reinterpret_cast<uintptr_t>(window->win32);
#else
    const uintptr_t parent = window->x11;
#endif
    if (entry_->attach(editor_, parent) == 0) return false;
    push_values();
    return true;
}

bool Nym3BandEQ_ClapGui::show() {
    if (!created()) return false;
    entry_->set_visible(editor_, 1);
    return true;
}

bool Nym3BandEQ_ClapGui::hide() {
    if (!created()) return false;
    entry_->set_visible(editor_, 0);
    return true;
}

void Nym3BandEQ_ClapGui::on_timer(Id timer_id) {
    if (created() && timer_id == timer_id_) pump();
}

void Nym3BandEQ_ClapGui::on_fd(int fd, uint32_t) {
    // Once pump has given the descriptor back, `fd_` is -1, so a late call for the old one does
    // nothing.
    if (created() && fd == fd_) pump();
}

void Nym3BandEQ_ClapGui::push_values() {
    for (Id id = 0; id < kParamCount; ++id) {
        double value = 0.0;
        if (!plugin_.param_value(id, value) || value == shown_[id]) continue;
        entry_->set_value(editor_, static_cast<int32_t>(id), value);
        shown_[id] = value;
    }
    const double rate = plugin_.editor_sample_rate();
    if (rate != shown_rate_) {
        entry_->set_sample_rate(editor_, rate);
        shown_rate_ = rate;
    }
}

// Once the host's window has gone with the editor's in it, there is nothing left to pump,
// and the descriptor is given back, so that a host watching it level-triggered does not
// spin on what nobody reads; the editor stays until the host destroys it.
void Nym3BandEQ_ClapGui::pump() {
    if (window_gone_) return;
    push_values();
    window_gone_ = entry_->idle(editor_) == 0;
    if (window_gone_ && host_fd_ != nullptr) {
        host_fd_->unregisterFd(host_, fd_);
        // Cleared so that destroy does not unregister the descriptor a second time. The timer
        // stays registered, and its ticks return at the top of pump.
        host_fd_ = nullptr;
        fd_ = -1;
    }
}

// ---- the editor's calls

// Each pump: what the plug-in heard since the last, while this editor holds the tap.
int32_t Nym3BandEQ_ClapGui::read_audio(void* context, float* const* channels, int32_t capacity,
                                       int32_t* bypassed) {
    auto& self = *static_cast<Nym3BandEQ_ClapGui*>(context);
    *bypassed = self.plugin_.bypassed() ? 1 : 0;
    return self.tap_open_ ? self.plugin_.audio_tap().read(channels, capacity) : 0;
}

// Only the Windows editor calls it, from its window's timer: the host's values in.
void Nym3BandEQ_ClapGui::tick(void* context) {
    auto& self = *static_cast<Nym3BandEQ_ClapGui*>(context);
    if (self.created()) self.push_values();
}

void Nym3BandEQ_ClapGui::begin_edit(void* context, int32_t index) {
    auto& self = *static_cast<Nym3BandEQ_ClapGui*>(context);
    self.plugin_.begin_edit(static_cast<Id>(index));
}

// The editor shows the value it sent; should the plug-in hold another (the bypass rounded),
// the next push corrects the editor.
void Nym3BandEQ_ClapGui::perform_edit(void* context, int32_t index, double value) {
    auto& self = *static_cast<Nym3BandEQ_ClapGui*>(context);
    // Checked here as well as in the plug-in, because the index is also used on `shown_` below.
    if (index < 0 || index >= static_cast<int32_t>(kParamCount)) return;
    self.plugin_.edit(static_cast<Id>(index), value);
    // Records what was sent, not what was kept. A level taken as it is causes no echo, while a
    // bypass sent as 0.7 is held as 1, differs from the 0.7 noted here and is sent back as 1.
    self.shown_[index] = value;
}

void Nym3BandEQ_ClapGui::end_edit(void* context, int32_t index) {
    auto& self = *static_cast<Nym3BandEQ_ClapGui*>(context);
    self.plugin_.end_edit(static_cast<Id>(index));
}

int32_t Nym3BandEQ_ClapGui::request_resize(void* context, int32_t width, int32_t height) {
    auto& self = *static_cast<Nym3BandEQ_ClapGui*>(context);
    // Sizes below 1 are refused before the casts, which would turn a negative number into a huge
    // unsigned one.
    if (self.host_gui_ == nullptr || width < 1 || height < 1) return 0;
    return self.host_gui_->requestResize(self.host_, static_cast<uint32_t>(width),
                                         static_cast<uint32_t>(height))
               ? 1
               : 0;
}

}  // namespace nym_clap
