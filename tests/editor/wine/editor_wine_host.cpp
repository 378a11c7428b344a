// A small Windows host of the editors, run under wine by tests/editor/wine/run.sh: a
// top-level window with a plug-in's editor attached as its child (a CLAP gui with API
// "win32", or a VST3 view with platform type "HWND"), driven by window messages posted
// as a user's input would arrive, and the plug-in's values read back through its own
// interface. What it does, in order:
//
//   nym_editor_wine_host --format clap|vst3 --module PATH [--scale S]
//       [--shot FILE.ppm]              the child window's pixels, before any input
//       [--drag X Y DX DY]             press at (X, Y), move by (DX, DY) in steps, release
//       [--type X Y TEXT]              click at (X, Y), type TEXT, press Enter
//       [--resize W H FILE.ppm]        the host's window and the editor resized, a shot
//       [--again FILE.ppm]             closed, opened again in the same window, a shot
//       [--no-editor]                  expect the editor not to open; process a block
//
// It prints "size W H", "focus ..." lines, then "value INDEX NUMBER" for every parameter in
// the plug-in's order, and "ok" at the end; anything wrong goes to stderr with exit 1.
#include "clap/interface/abi.h"
#include "clap/interface/extensions.h"
#include "hosts/module_library.h"
#include "hosts/vst3/host_objects.h"
#include "vst3/interface/vst3.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The rate both plug-ins are set up at; the editor's axis ends at its half.
constexpr double kRate = 48000.0;

// Ends the process at once. std::exit does not unwind the stack, so the Side held by main is not
// destroyed and a half-built plug-in is never torn down. Being noreturn, it lets callers use a
// checked pointer straight after the check.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "nym_editor_wine_host: %s\n", what.c_str());
    std::exit(1);
}

// Runs the message loop for a while: the editor's timer, paints and our posted input.
void pump(DWORD ms) {
    // The deadline may wrap past zero with the tick counter, so the loop tests the signed
    // difference. With a start of 0xFFFFFFF0 and 400 ms the deadline is 0x180, and the difference
    // still comes out as 400.
    const DWORD until = GetTickCount() + ms;
    do {
        MSG msg;
        // The null window takes messages for any window of this thread, the plug-in's child
        // included. The queue is drained at least once, even for a wait of 0 ms.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(5);
    } while (static_cast<int32_t>(until - GetTickCount()) > 0);
}

// Packs client coordinates into the two 16-bit halves of a mouse message. A negative one survives
// as two's complement: -5 becomes 0xFFFB, which a receiver reading signed halves gets back as -5,
// so a drag may leave the window.
LPARAM at(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// Width and height are those of the client area, the part the editor fills, not of the whole
// window with its frame.
HWND make_top_window(int width, int height) {
    WNDCLASSW c = {};
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"NymEditorTestHost";
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassW(&c);
    RECT r = {0, 0, width, height};
    // Grows the rectangle outwards by the borders and the title bar, so left and top turn
    // negative. The outer size is therefore right - left by bottom - top, not right by bottom.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    HWND top =
        CreateWindowW(L"NymEditorTestHost", L"editor test host",
                      WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, r.right - r.left,
                      r.bottom - r.top, nullptr, nullptr, c.hInstance, nullptr);
    if (top == nullptr) fail("cannot make the top-level window");
    return top;
}

// The child's pixels through its device context, as a screenshot tool takes them.
void screenshot(HWND child, const char* file) {
    RECT r;
    GetClientRect(child, &r);
    const int w = r.right, h = r.bottom;
    HDC dc = GetDC(child);
    HDC memory = CreateCompatibleDC(dc);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A negative height asks for a top-down bitmap, so the first row in memory is the top one, the
    // order in which a PPM file stores its rows.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a pixel the rows need no padding, which lets the loop below address pixel i at
    // byte 4 * i across the whole image.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, dib);
    BitBlt(memory, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    // GDI may batch its drawing. The copy must be finished before the bitmap's memory is read
    // directly.
    GdiFlush();
    // Binary mode matters on Windows: in text mode each byte of value 10 among the pixels would be
    // written as two.
    FILE* out = std::fopen(file, "wb");
    if (out == nullptr) fail(std::string("cannot write ") + file);
    std::fprintf(out, "P6\n%d %d\n255\n", w, h);
    const auto* p = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < w * h; ++i) {
        // The bitmap holds blue, green, red and an unused byte, while PPM wants red first. Pixel 1
        // is thus read from bytes 6, 5 and 4.
        const unsigned char rgb[3] = {p[4 * i + 2], p[4 * i + 1], p[4 * i]};
        std::fwrite(rgb, 1, 3, out);
    }
    std::fclose(out);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first. The pixel memory belongs to the bitmap and is gone after DeleteObject, hence the
    // file is written before this.
    SelectObject(memory, old);
    DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(child, dc);
}

// Posts a hover, a press, ten moves and a release, running the loop after each so that the editor
// handles and paints them one by one, as with a real hand.
void drag(HWND child, int x, int y, int dx, int dy) {
    PostMessageW(child, WM_MOUSEMOVE, 0, at(x, y));
    pump(50);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    pump(50);
    constexpr int kSteps = 10;
    for (int i = 1; i <= kSteps; ++i) {
        // Each position is computed from the start, so rounding does not add up. For dx = 25 the
        // offsets run 2, 5, 7, 10 and so on, and the tenth is exactly 25.
        PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, at(x + dx * i / kSteps, y + dy * i / kSteps));
        pump(30);
    }
    // The button flags of a release describe the state after it, so MK_LBUTTON is no longer set.
    PostMessageW(child, WM_LBUTTONUP, 0, at(x + dx, y + dy));
    pump(100);
}

// GetFocus sees the focus of this thread's windows, so "none" can also mean that another program
// has the keyboard. "other" is a further window of this thread, such as a control inside the
// editor.
const char* focus_name(HWND top, HWND child) {
    HWND f = GetFocus();
    return f == child ? "editor" : (f == top ? "host" : (f == nullptr ? "none" : "other"));
}

void type(HWND top, HWND child, int x, int y, const char* text) {
    // Far from the first press in time, so that no double-click is seen.
    pump(500);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    PostMessageW(child, WM_LBUTTONUP, 0, at(x, y));
    pump(100);
    std::printf("focus after click: %s\n", focus_name(top, child));
    // The focus is looked up again for each character, since handling one may move it. With no
    // focus the keys go to the editor's window.
    for (const char* c = text; *c != '\0'; ++c) {
        // To whichever window has the keyboard, as the system sends keys.
        HWND target = GetFocus() != nullptr ? GetFocus() : child;
        // Sent as a finished character with no key press before it, one message per byte, so the
        // text should be plain ASCII.
        PostMessageW(target, WM_CHAR, static_cast<WPARAM>(*c), 1);
        pump(20);
    }
    HWND target = GetFocus() != nullptr ? GetFocus() : child;
    // Enter goes as a key press, unlike the text, and so passes through TranslateMessage in pump
    // as a real key does.
    PostMessageW(target, WM_KEYDOWN, VK_RETURN, 1);
    pump(100);
    std::printf("focus after enter: %s\n", focus_name(top, child));
}

// The defaults stand for "not asked for": an empty file name takes no shot, a resize width of 0
// skips the resize, and a scale of 0 leaves the editor at its own scale.
struct Options {
    std::string format, module, shot, resized_shot, again_shot;
    int resize_width = 0, resize_height = 0;
    double scale = 0.0;
    bool drag = false, type = false, no_editor = false;
    int drag_x = 0, drag_y = 0, drag_dx = 0, drag_dy = 0;
    int type_x = 0, type_y = 0;
    std::string text;
};

// The plug-in side of one format: open the editor in a parent, read values, close.
class Side {
public:
    virtual ~Side() = default;
    // Returns false when the plug-in offers no editor, which --no-editor expects; a failure after
    // that point ends the process. The size is filled in on success, before any parent window
    // exists.
    virtual bool open_editor(double scale, int& width, int& height) = 0;
    virtual bool attach(HWND parent) = 0;
    // The host's window was resized: the editor is given the new size.
    virtual bool resize(int width, int height) = 0;
    // May be called again after the editor is closed: main closes it, and the destructors do so
    // once more.
    virtual void close_editor() = 0;
    // Plain values in the plug-in's parameter order. No editor needs to be open.
    virtual std::vector<double> values() = 0;
};

// ---- CLAP

class ClapSide final : public Side {
public:
    // Each step needs the one before it: load, entry, factory, plug-in, extensions, activation.
    // Since fail ends the process, a finished object has non-null entry_, plugin_ and params_, and
    // the other methods use them unchecked.
    explicit ClapSide(const std::string& path) : library_(path) {
        if (!library_.loaded()) fail("cannot load " + path + ": " + library_.error());
        entry_ = static_cast<const clap::PluginEntry*>(library_.symbol("clap_entry"));
        if (entry_ == nullptr || !entry_->init(path.c_str())) fail("clap_entry refused");
        const auto* factory =
            static_cast<const clap::PluginFactory*>(entry_->getFactory(clap::PluginFactoryId));
        if (factory == nullptr) fail("no plug-in factory");
        // Filled in before createPlugin, which is given its address. It is a member so that it
        // lives as long as the plug-in that may call back through it.
        host_ = {{1, 2, 10},
                 this,
                 "nym editor test host",
                 "KX",
                 "",
                 "1.0",
                 extension,
                 request_restart,
                 request_process,
                 request_callback};
        plugin_ = factory->createPlugin(factory, &host_, "com.kx.nym3bandeq");
        if (plugin_ == nullptr || !plugin_->init(plugin_)) fail("cannot make the plug-in");
        params_ = static_cast<const clap::PluginParams*>(
            plugin_->getExtension(plugin_, clap::extension::Params));
        // A missing gui extension is no error here: open_editor reports it by returning false.
        gui_ = static_cast<const clap::PluginGui*>(
            plugin_->getExtension(plugin_, clap::extension::Gui));
        if (params_ == nullptr) fail("no params extension");
        // As a host does before it shows the editor: the rate is set.
        if (!plugin_->activate(plugin_, kRate, 1, 4096)) fail("activate refused");
    }
    // Undoes the constructor in reverse. The library member is destroyed after this body, so the
    // module's code is still there for these calls.
    ~ClapSide() override {
        close_editor();
        plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
        entry_->deinit();
    }
    bool open_editor(double scale, int& width, int& height) override {
        // The last argument, false, asks for an embedded editor and not a floating one. If any
        // test fails, created_ stays false and close_editor has nothing to destroy.
        if (gui_ == nullptr || !gui_->isApiSupported(plugin_, clap::window_api::Win32, false) ||
            !gui_->create(plugin_, clap::window_api::Win32, false))
            return false;
        created_ = true;
        // The scale is set before the size is asked for, so that the size can take it into
        // account.
        if (scale > 0.0 && !gui_->setScale(plugin_, scale)) fail("set_scale refused");
        uint32_t w = 0, h = 0;
        if (!gui_->getSize(plugin_, &w, &h)) fail("get_size failed");
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return true;
    }
    bool attach(HWND parent) override {
        clap::Window window = {};
        window.api = clap::window_api::Win32;
        window.win32 = parent;
        return gui_->setParent(plugin_, &window) && gui_->show(plugin_);
    }
    bool resize(int width, int height) override {
        uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
        // adjustSize may change w and h to a size the editor can take, and that result is what
        // setSize gets. The editor may therefore end up at another size than the one asked for.
        return gui_->adjustSize(plugin_, &w, &h) && gui_->setSize(plugin_, w, h);
    }
    void close_editor() override {
        if (created_) gui_->destroy(plugin_);
        created_ = false;
    }
    std::vector<double> values() override {
        std::vector<double> v;
        for (uint32_t i = 0; i < params_->count(plugin_); ++i) {
            clap::ParamInfo info{};
            double value = 0.0;
            // The index serves just to find the parameter's id; the value is then read by id, as
            // the two need not be equal.
            if (!params_->getInfo(plugin_, i, &info) ||
                !params_->getValue(plugin_, info.id, &value))
                fail("cannot read a parameter");
            v.push_back(value);
        }
        return v;
    }

private:
    // The host offers no extensions, so a plug-in asking for one gets null and has to do without.
    // The three requests below are accepted and dropped.
    static const void* extension(const clap::Host*, const char*) { return nullptr; }
    static void request_restart(const clap::Host*) {}
    static void request_process(const clap::Host*) {}
    static void request_callback(const clap::Host*) {}

    ModuleLibrary library_;
    const clap::PluginEntry* entry_ = nullptr;
    clap::Host host_;
    const clap::Plugin* plugin_ = nullptr;
    const clap::PluginParams* params_ = nullptr;
    const clap::PluginGui* gui_ = nullptr;
    bool created_ = false;
};

// ---- VST3

using vst3_hosting::HostObject;

// Edits from the editor are acknowledged but not stored: values() asks the controller itself, so a
// drag or a typed number shows up there.
class Handler final : public HostObject<vst3::IComponentHandler> {
public:
    vst3::Result beginEdit(vst3::ParamId) override { return vst3::result::Ok; }
    vst3::Result performEdit(vst3::ParamId, double) override { return vst3::result::Ok; }
    vst3::Result endEdit(vst3::ParamId) override { return vst3::result::Ok; }
    vst3::Result restartComponent(int32_t) override { return vst3::result::Ok; }
};

class Application final : public HostObject<vst3::IHostApplication> {
public:
    vst3::Result getName(char16_t* name) override {
        vst3::utf8ToUtf16("nym editor test host", name, vst3::kString128Units);
        return vst3::result::Ok;
    }
    // Clears the caller's pointer as well as refusing, so that a caller who looks at the pointer
    // alone also sees the refusal.
    vst3::Result createInstance(char*, char*, void** object) override {
        *object = nullptr;
        return vst3::result::NotImplemented;
    }
};

class Frame final : public HostObject<vst3::IPlugFrame> {
public:
    vst3::Result resizeView(vst3::IPlugView*, vst3::ViewRect*) override { return vst3::result::Ok; }
};

class Vst3Side final : public Side {
public:
    explicit Vst3Side(const std::string& path) : library_(path) {
        if (!library_.loaded()) fail("cannot load " + path + ": " + library_.error());
        auto init = reinterpret_cast<bool (*)()>(library_.symbol("InitDll"));
        exit_ = reinterpret_cast<bool (*)()>(library_.symbol("ExitDll"));
        auto get_factory =
            reinterpret_cast<vst3::IPluginFactory* (*)()>(library_.symbol("GetPluginFactory"));
        // init is called last, once all three exports are known to be there.
        if (init == nullptr || exit_ == nullptr || get_factory == nullptr || !init())
            fail("the module's entry points refused");
        vst3::IPluginFactory* factory = get_factory();
        constexpr vst3::Uid kClass =
            vst3::uidFromWords(0x4E335633, 0x9A2C4B71, 0xB85E1D04, 0x6F3A27C9);
        void* object = nullptr;
        // The result is not looked at: object starts as null, and a factory that does not know
        // this class leaves no component, which the check below catches.
        factory->createInstance(kClass.bytes, vst3::IComponent::iid.bytes, &object);
        factory->release();
        component_ = static_cast<vst3::IComponent*>(object);
        if (component_ == nullptr) fail("no component");
        void* c = nullptr;
        // The controller is asked of the component itself, so this host needs a plug-in that
        // implements both in one object. Each successful query adds a reference, given back in the
        // destructor.
        component_->queryInterface(vst3::IEditController::iid.bytes, &c);
        controller_ = static_cast<vst3::IEditController*>(c);
        if (controller_ == nullptr || component_->initialize(&application_) != vst3::result::Ok ||
            controller_->initialize(&application_) != vst3::result::Ok)
            fail("cannot initialise the plug-in");
        controller_->setComponentHandler(&handler_);
        void* p = nullptr;
        component_->queryInterface(vst3::IAudioProcessor::iid.bytes, &p);
        processor_ = static_cast<vst3::IAudioProcessor*>(p);
        if (processor_ == nullptr) fail("no audio processor");
        vst3::ProcessSetup setup{vst3::process_mode::Realtime, vst3::sample_size::Float32, 4096,
                                 kRate};
        // The order is fixed by VST 3: the rate and the block size are set while the component is
        // inactive, then it is activated.
        if (processor_->setupProcessing(&setup) != vst3::result::Ok ||
            component_->setActive(1) != vst3::result::Ok)
            fail("the set-up was refused");
    }
    // The handler is taken back before the controller terminates, as it is a member that dies with
    // this object. exit_ comes last, when no interface of the module is held any more.
    ~Vst3Side() override {
        close_editor();
        component_->setActive(0);
        processor_->release();
        controller_->setComponentHandler(nullptr);
        controller_->terminate();
        component_->terminate();
        controller_->release();
        component_->release();
        exit_();
    }
    bool open_editor(double scale, int& width, int& height) override {
        // A null view means that there is no editor, an answer for main to judge and not a failure
        // here.
        view_ = controller_->createView("editor");
        if (view_ == nullptr) return false;
        if (view_->isPlatformTypeSupported(vst3::kPlatformTypeHwnd) != vst3::result::True)
            fail("the view does not take an HWND");
        view_->setFrame(&frame_);
        if (scale > 0.0) {
            void* s = nullptr;
            // The scale interface is optional in VST 3, so it is queried, and insisted on just
            // when a scale was asked for. It is set before getSize, as on the CLAP side.
            view_->queryInterface(vst3::IPlugViewContentScaleSupport::iid.bytes, &s);
            if (s == nullptr) fail("no content scale support");
            auto* support = static_cast<vst3::IPlugViewContentScaleSupport*>(s);
            if (support->setContentScaleFactor(static_cast<float>(scale)) != vst3::result::Ok)
                fail("setContentScaleFactor refused");
            support->release();
        }
        vst3::ViewRect r{};
        if (view_->getSize(&r) != vst3::result::Ok) fail("getSize failed");
        width = r.width();
        height = r.height();
        return true;
    }
    bool attach(HWND parent) override {
        return view_->attached(parent, vst3::kPlatformTypeHwnd) == vst3::result::Ok;
    }
    bool resize(int width, int height) override {
        vst3::ViewRect r{0, 0, width, height};
        // checkSizeConstraint may correct the rectangle in place, and onSize then receives the
        // corrected one.
        return view_->checkSizeConstraint(&r) == vst3::result::Ok &&
               view_->onSize(&r) == vst3::result::Ok;
    }
    void close_editor() override {
        // Clearing view_ below makes a second call return here. The view is detached from its
        // window before its last reference is released.
        if (view_ == nullptr) return;
        view_->removed();
        view_->setFrame(nullptr);
        view_->release();
        view_ = nullptr;
    }
    std::vector<double> values() override {
        std::vector<double> v;
        for (int32_t i = 0; i < controller_->getParameterCount(); ++i) {
            vst3::ParameterInfo info{};
            if (controller_->getParameterInfo(i, &info) != vst3::result::Ok)
                fail("cannot read a parameter");
            // The controller holds values normalised to 0..1; converting them gives plain values,
            // as the CLAP side reports.
            v.push_back(controller_->normalizedParamToPlain(
                info.id, controller_->getParamNormalized(info.id)));
        }
        return v;
    }

private:
    // Declared first and so destroyed last, after the host objects whose addresses the plug-in was
    // given.
    ModuleLibrary library_;
    bool (*exit_)() = nullptr;
    Application application_;
    Handler handler_;
    Frame frame_;
    vst3::IComponent* component_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IPlugView* view_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument and moves the loop on past it. In "--drag 10 20 5 -3" all
        // four numbers are consumed here, so -3 is never mistaken for an option. A missing one
        // ends the process.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) fail("missing value after " + a);
            return argv[++i];
        };
        if (a == "--format") {
            o.format = next();
        } else if (a == "--module") {
            o.module = next();
        } else if (a == "--scale") {
            o.scale = std::atof(next());
        } else if (a == "--shot") {
            o.shot = next();
        } else if (a == "--drag") {
            o.drag = true;
            o.drag_x = std::atoi(next());
            o.drag_y = std::atoi(next());
            o.drag_dx = std::atoi(next());
            o.drag_dy = std::atoi(next());
        } else if (a == "--type") {
            o.type = true;
            o.type_x = std::atoi(next());
            o.type_y = std::atoi(next());
            o.text = next();
        } else if (a == "--resize") {
            o.resize_width = std::atoi(next());
            o.resize_height = std::atoi(next());
            o.resized_shot = next();
        } else if (a == "--again") {
            o.again_shot = next();
        } else if (a == "--no-editor") {
            o.no_editor = true;
        } else {
            fail("unknown argument " + a);
        }
    }
    std::unique_ptr<Side> side;
    if (o.format == "clap") {
        side = std::make_unique<ClapSide>(o.module);
    } else if (o.format == "vst3") {
        side = std::make_unique<Vst3Side>(o.module);
    } else {
        fail("--format takes clap or vst3");
    }

    int width = 0, height = 0;
    const bool opened = side->open_editor(o.scale, width, height);
    // The parameters are read with no view open. These lines carry the number alone, without an
    // index.
    if (o.no_editor) {
        if (opened) fail("the editor opened, though it should not have");
        for (const double v : side->values()) std::printf("value %.17g\n", v);
        std::printf("ok\n");
        return 0;
    }
    if (!opened) fail("the editor did not open");
    std::printf("size %d %d\n", width, height);
    // Made after open_editor, which is what tells how large the window has to be.
    HWND top = make_top_window(width, height);
    if (!side->attach(top)) fail("the editor would not attach to the window");
    // The host makes no children of its own, so the first child found is the plug-in's.
    HWND child = GetWindow(top, GW_CHILD);
    if (child == nullptr) fail("the editor made no child window");
    pump(400);
    if (!o.shot.empty()) screenshot(child, o.shot.c_str());
    if (o.drag) drag(child, o.drag_x, o.drag_y, o.drag_dx, o.drag_dy);
    if (o.type) type(top, child, o.type_x, o.type_y, o.text.c_str());
    if (o.resize_width > 0) {
        // The request is for the client area again, so the frame is added for the outer window.
        // The window grows first, then the editor is told through its own interface.
        RECT r = {0, 0, o.resize_width, o.resize_height};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(top, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        if (!side->resize(o.resize_width, o.resize_height)) fail("the editor refused the size");
        pump(300);
        RECT client;
        // Reports what the child really measures, which can differ from the request if the editor
        // adjusted it.
        GetClientRect(child, &client);
        std::printf("resized %ld %ld\n", client.right, client.bottom);
        screenshot(child, o.resized_shot.c_str());
    }
    pump(100);
    const std::vector<double> values = side->values();
    // Seventeen significant digits are enough to read a double back exactly.
    for (size_t i = 0; i < values.size(); ++i) std::printf("value %zu %.17g\n", i, values[i]);
    side->close_editor();
    // The top window still exists, so a child that is gone was removed by the closing of the
    // editor and not along with its parent.
    if (IsWindow(child)) fail("the editor's window outlived the editor");
    if (!o.again_shot.empty()) {
        // Opened again in the same process, as hosts do when the user shows it again.
        if (!side->open_editor(o.scale, width, height) || !side->attach(top))
            fail("the editor did not open a second time");
        // The new editor's size may differ from the window's current one, for instance after
        // --resize, so the window is fitted to it again.
        RECT r = {0, 0, width, height};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        SetWindowPos(top, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        // The earlier handle died with the first editor.
        child = GetWindow(top, GW_CHILD);
        if (child == nullptr) fail("the second editor made no child window");
        pump(400);
        screenshot(child, o.again_shot.c_str());
        side->close_editor();
    }
    DestroyWindow(top);
    // The plug-in is torn down before "ok" is printed, so a crash while it unloads cannot pass for
    // success.
    side.reset();
    std::printf("ok\n");
    return 0;
}
