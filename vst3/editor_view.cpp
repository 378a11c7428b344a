/*
 * Runs the editor module inside a window the host supplies and keeps its controls in step with the
 * controller. make_editor opens the module and creates the editor on first need, so sizes can be
 * answered before a window is attached. Controller values go out through push_values, and the
 * user's edits come back through the static callbacks, whose context is the view itself. Off
 * Windows the host's run loop drives pump, so setFrame has to supply a frame before attached can
 * succeed. stop_pumping undoes the run loop registrations and close_editor undoes make_editor, in
 * that order.
 */
#include "vst3/editor_view.h"

#include "vst3/nym3bandeq_vst3.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace nym_vst3 {

using vst3::Result;
namespace result = vst3::result;

namespace {

// Any address inside this module: the editor module is looked for beside it.
void anchor() {}

// The one window system of this build: the editor module's window is an X11 child window
// on Linux, a Win32 child window on Windows.
#ifdef _WIN32
constexpr const char* kPlatformType = vst3::kPlatformTypeHwnd;
#else
constexpr const char* kPlatformType = vst3::kPlatformTypeX11Window;
#endif

// The text is compared, not the pointer, so a host may pass its own copy of the name; null counts
// as unsupported.
bool is_supported(const char* type) {
    return type != nullptr && std::strcmp(type, kPlatformType) == 0;
}

}  // namespace

EditorView* EditorView::make(Nym3BandEQ_VST3& controller) {
    auto* view = new (std::nothrow) EditorView(controller);
    // The editor is created here already, so a module that will not start shows up as a null view
    // and not as a failure in attached.
    if (view != nullptr && !view->make_editor()) {
        view->release();
        return nullptr;
    }
    return view;
}

EditorView::EditorView(Nym3BandEQ_VST3& controller) : controller_(controller) {
    // Keeps the controller alive for as long as the view; the destructor gives this up last,
    // because close_editor still reaches the controller's audio tap.
    controller_.addRef();
    std::fill(std::begin(shown_), std::end(shown_), std::numeric_limits<double>::quiet_NaN());
}

// A host that releases the view without removed or setFrame(null) first.
EditorView::~EditorView() {
    // The run loop holds pointers to this view, so they are withdrawn before anything they would
    // use is torn down.
    stop_pumping();
    close_editor();
    if (frame_ != nullptr) frame_->release();
    controller_.release();
}

// Does nothing when an editor exists, so callers simply call it first. After a failure the module
// is closed again and a later call starts from the beginning.
bool EditorView::make_editor() {
    if (editor_ != nullptr) return true;
    if (!module_.open(reinterpret_cast<const void*>(&anchor))) return false;
#ifdef _WIN32
    const NymEditorCallbacks callbacks = {this,           begin_edit, perform_edit, end_edit,
                                          request_resize, tick,       read_audio};
#else
    const NymEditorCallbacks callbacks = {this,           begin_edit, perform_edit, end_edit,
                                          request_resize, nullptr,    read_audio};
#endif
    // The scale is still 0.0 if setContentScaleFactor has accepted no factor; one accepted while
    // there was no editor is handed over here.
    const NymEditorOptions options = {controller_.editor_sample_rate(), host_scale_, nullptr};
    editor_ = module_.entry()->create(&callbacks, &options);
    if (editor_ == nullptr) {
        module_.close();
        return false;
    }
    window_gone_ = false;
    // A new editor has none of the values the previous one was given. NaN equals nothing, so the
    // push below sends each parameter again; with the old entries left in place, unchanged ones
    // would be skipped.
    std::fill(std::begin(shown_), std::end(shown_), std::numeric_limits<double>::quiet_NaN());
    shown_rate_ = 0.0;
    push_values();
    // A refused tap does not fail the editor: read_audio then answers 0.
    tap_open_ = controller_.audio_tap().open();
    return true;
}

int32_t EditorView::read_audio(void* context, float* const* channels, int32_t capacity,
                               int32_t* bypassed) {
    // The bypass state is reported whether or not this view holds the tap.
    auto& self = *static_cast<EditorView*>(context);
    *bypassed = self.controller_.plain_value(nym_params::kBypassIndex) >= 0.5 ? 1 : 0;
    return self.tap_open_ ? self.controller_.audio_tap().read(channels, capacity) : 0;
}

void EditorView::close_editor() {
    // Closed only by the view that opened it, so a view that was refused the tap does not end
    // another's use of it.
    if (tap_open_) controller_.audio_tap().close();
    tap_open_ = false;
    // The editor has to be destroyed while the module is open, since the function that does it
    // lives there.
    if (editor_ != nullptr) module_.entry()->destroy(editor_);
    editor_ = nullptr;
    module_.close();
    attached_ = false;
}

void EditorView::stop_pumping() {
    if (run_loop_ != nullptr) {
        // Each registration is undone only if it succeeded, and before the run loop's reference is
        // released. With no run loop the call only resets fields.
        if (fd_registered_) run_loop_->unregisterEventHandler(this);
        if (timer_registered_) run_loop_->unregisterTimer(this);
        run_loop_->release();
    }
    run_loop_ = nullptr;
    fd_registered_ = timer_registered_ = false;
}

Result EditorView::isPlatformTypeSupported(const char* type) {
    return is_supported(type) ? result::True : result::False;
}

#ifdef _WIN32
// The window's own timer pumps the editor and ticks the view (tick, below).
Result EditorView::attached(void* parent, const char* type) {
    if (!is_supported(type) || parent == nullptr || attached_) return result::False;
    if (!make_editor() ||
        module_.entry()->attach(editor_, reinterpret_cast<uintptr_t>(parent)) == 0) {
        // This also discards an editor that make or getSize had created earlier, so another
        // attempt builds a fresh one.
        close_editor();
        return result::False;
    }
    attached_ = true;
    push_values();
    return result::Ok;
}

void EditorView::tick(void* context) {
    auto& self = *static_cast<EditorView*>(context);
    // Ticks that arrive before attached has finished are ignored.
    if (self.attached_) self.push_values();
}
#else
// Without the host's run loop nothing would ever pump the editor: refused.
Result EditorView::attached(void* parent, const char* type) {
    if (!is_supported(type) || parent == nullptr) return result::False;
    if (attached_) return result::False;
    if (frame_ == nullptr) return result::False;
    void* loop = nullptr;
    if (frame_->queryInterface(vst3::IRunLoop::iid.bytes, &loop) != result::Ok || loop == nullptr)
        return result::False;
    // The query added a reference, which run_loop_ now owns and stop_pumping releases.
    run_loop_ = static_cast<vst3::IRunLoop*>(loop);
    if (!make_editor() ||
        module_.entry()->attach(editor_, reinterpret_cast<uintptr_t>(parent)) == 0) {
        stop_pumping();
        close_editor();
        return result::False;
    }
    timer_registered_ = run_loop_->registerTimer(static_cast<vst3::ITimerHandler*>(this),
                                                 kEditorTimerMs) == result::Ok;
    // The timer is essential, because controller changes are noticed only on a pump; without it
    // the attachment is undone.
    if (!timer_registered_) {
        stop_pumping();
        close_editor();
        return result::False;
    }
    // The descriptor is optional: if it is negative or the host refuses it, the timer alone pumps
    // and input may wait up to one 20 ms period.
    const int fd = module_.entry()->connection_fd(editor_);
    fd_registered_ = fd >= 0 && run_loop_->registerEventHandler(
                                    static_cast<vst3::IEventHandler*>(this), fd) == result::Ok;
    attached_ = true;
    push_values();
    return result::Ok;
}
#endif

// The window and the connection go; attached may make them anew.
Result EditorView::removed() {
    // An editor created only to answer a size question is left in place here.
    if (!attached_) return result::False;
    stop_pumping();
    close_editor();
    return result::Ok;
}

// The editor takes its input from its own window.
Result EditorView::onWheel(float) { return result::False; }
Result EditorView::onKeyDown(char16_t, int16_t, int16_t) { return result::False; }
Result EditorView::onKeyUp(char16_t, int16_t, int16_t) { return result::False; }
Result EditorView::onFocus(vst3::Bool8) { return result::Ok; }

Result EditorView::getSize(vst3::ViewRect* size) {
    if (size == nullptr) return result::InvalidArgument;
    // The host may ask before attached or after removed, so the editor is created if necessary.
    if (!make_editor()) return result::False;
    int32_t w = 0, h = 0;
    module_.entry()->size(editor_, &w, &h);
    *size = {0, 0, w, h};
    return result::Ok;
}

Result EditorView::checkSizeConstraint(vst3::ViewRect* rect) {
    if (rect == nullptr) return result::InvalidArgument;
    if (!make_editor()) return result::False;
    int32_t min_w = 0, min_h = 0;
    module_.entry()->minimum_size(editor_, &min_w, &min_h);
    constexpr int32_t kLargest = 16384;
    // Left and top stay fixed while right and bottom move. With a minimum width of 400, a
    // rectangle from 100 to 300 is 200 wide and its right edge becomes 500. std::clamp requires
    // the minimum not to exceed kLargest.
    rect->right = rect->left + std::clamp(rect->width(), min_w, kLargest);
    rect->bottom = rect->top + std::clamp(rect->height(), min_h, kLargest);
    return result::Ok;
}

Result EditorView::onSize(vst3::ViewRect* new_size) {
    if (new_size == nullptr) return result::InvalidArgument;
    // The limits are applied to a copy: the editor gets the clamped size and the host's rectangle
    // stays as it was.
    vst3::ViewRect r = *new_size;
    if (checkSizeConstraint(&r) != result::Ok) return result::False;
    module_.entry()->set_size(editor_, r.width(), r.height());
    return result::Ok;
}

Result EditorView::canResize() { return result::True; }

Result EditorView::setFrame(vst3::IPlugFrame* frame) {
    if (frame == frame_) return result::Ok;
    // The new frame is retained before the old one is released. A run loop already in use has its
    // own reference and is not affected by the change.
    if (frame != nullptr) frame->addRef();
    if (frame_ != nullptr) frame_->release();
    frame_ = frame;
    return result::Ok;
}

Result EditorView::setContentScaleFactor(float factor) {
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too.
    if (!(factor >= 0.5f && factor <= 8.0f)) return result::InvalidArgument;
    host_scale_ = static_cast<double>(factor);
    if (editor_ != nullptr) module_.entry()->set_host_scale(editor_, host_scale_);
    return result::Ok;
}

void EditorView::onFDIsSet(int) { pump(); }
void EditorView::onTimer() { pump(); }

// Sends only what differs from what the editor last had, so an idle tick costs comparisons alone.
// Needs an existing editor, since the module's entry is used without a check.
void EditorView::push_values() {
    const NymEditorEntry& entry = *module_.entry();
    for (int32_t index = 0; index < kParameterCount; ++index) {
        const double value = controller_.plain_value(index);
        if (value == shown_[index]) continue;
        entry.set_value(editor_, index, value);
        shown_[index] = value;
    }
    const double rate = controller_.editor_sample_rate();
    if (rate != shown_rate_) {
        entry.set_sample_rate(editor_, rate);
        shown_rate_ = rate;
    }
}

// Once the host's window has gone with the editor's in it, there is nothing left to pump;
// the descriptor is given back, so that the run loop does not spin on what nobody reads.
void EditorView::pump() {
    if (!attached_ || window_gone_) return;
    push_values();
    // An answer of 0 means the window is gone. The timer stays registered until stop_pumping, but
    // its later calls return at the check above.
    window_gone_ = module_.entry()->idle(editor_) == 0;
    if (window_gone_ && fd_registered_) {
        run_loop_->unregisterEventHandler(this);
        fd_registered_ = false;
    }
}

// ---- the editor's calls: the editor's indexes are those of the parameter list

void EditorView::begin_edit(void* context, int32_t index) {
    auto& self = *static_cast<EditorView*>(context);
    if (index >= 0 && index < kParameterCount) self.controller_.beginEdit(id_of(index));
}

// The editor keeps the value it sent, not the controller's round trip through the normalised
// value, which may differ from it in the last bits.
void EditorView::perform_edit(void* context, int32_t index, double value) {
    auto& self = *static_cast<EditorView*>(context);
    if (index < 0 || index >= kParameterCount) return;
    self.controller_.performEdit(id_of(index), normalised_from_plain(index, value));
    // Recording the controller's version keeps the next push quiet. If the editor sends 0.3 and
    // the controller reads back 0.30000000000000004, storing 0.3 would look like a change and send
    // the value back in the middle of a drag.
    self.shown_[index] = self.controller_.plain_value(index);
}

void EditorView::end_edit(void* context, int32_t index) {
    auto& self = *static_cast<EditorView*>(context);
    if (index >= 0 && index < kParameterCount) self.controller_.endEdit(id_of(index));
}

// Only asks the host, and answers 1 if it agreed. The editor's size is not set here; that happens
// in onSize.
int32_t EditorView::request_resize(void* context, int32_t width, int32_t height) {
    auto& self = *static_cast<EditorView*>(context);
    if (self.frame_ == nullptr || width < 1 || height < 1) return 0;
    vst3::ViewRect rect = {0, 0, width, height};
    return self.frame_->resizeView(&self, &rect) == result::Ok ? 1 : 0;
}

}  // namespace nym_vst3
