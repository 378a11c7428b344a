// The editor's side: the view a controller creates, the host's frame around it, and on Linux
// the host's run loop that delivers X11 events and timers to the view.
#pragma once

#include "vst3/interface/base.h"

namespace vst3 {

// The name a host passes to IEditController::createView.
inline constexpr const char* kEditorViewName = "editor";
// The platform types of IPlugView::isPlatformTypeSupported and attached. On X11 the parent
// is the host window's XID cast to a pointer.
inline constexpr const char* kPlatformTypeX11Window = "X11EmbedWindowID";
inline constexpr const char* kPlatformTypeHwnd = "HWND";

// Physical pixels on X11 and Windows.
struct ViewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};
static_assert(sizeof(ViewRect) == 16 && alignof(ViewRect) == 4);
static_assert(offsetof(ViewRect, left) == 0);
static_assert(offsetof(ViewRect, top) == 4);
static_assert(offsetof(ViewRect, right) == 8);
static_assert(offsetof(ViewRect, bottom) == 12);

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

    virtual Result isPlatformTypeSupported(const char* type) = 0;
    virtual Result attached(void* parent, const char* type) = 0;
    virtual Result removed() = 0;
    virtual Result onWheel(float distance) = 0;
    virtual Result onKeyDown(char16_t key, int16_t keyCode, int16_t modifiers) = 0;
    virtual Result onKeyUp(char16_t key, int16_t keyCode, int16_t modifiers) = 0;
    virtual Result getSize(ViewRect* size) = 0;
    virtual Result onSize(ViewRect* newSize) = 0;
    virtual Result onFocus(Bool8 state) = 0;
    // `frame` may be null (before the view is released).
    virtual Result setFrame(IPlugFrame* frame) = 0;
    // result::True or result::False.
    virtual Result canResize() = 0;
    virtual Result checkSizeConstraint(ViewRect* rect) = 0;
};

// Implemented by the host. A host may call the view's onSize from inside resizeView.
class IPlugFrame : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

    virtual Result resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

    virtual Result setContentScaleFactor(float factor) = 0;
};

// Linux only: a view has no event loop of its own. It finds the host's IRunLoop by asking
// the IPlugFrame (or the factory's host context) and registers these handlers with it.
class IEventHandler : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

    virtual void onFDIsSet(int fd) = 0;
};

class ITimerHandler : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

    virtual void onTimer() = 0;
};

// Implemented by the host.
class IRunLoop : public FUnknown {
public:
    using Base = FUnknown;
    static constexpr Uid iid = uidFromWords(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

    virtual Result registerEventHandler(IEventHandler* handler, int fd) = 0;
    virtual Result unregisterEventHandler(IEventHandler* handler) = 0;
    virtual Result registerTimer(ITimerHandler* handler, uint64_t milliseconds) = 0;
    virtual Result unregisterTimer(ITimerHandler* handler) = 0;
};

}  // namespace vst3
