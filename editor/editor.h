// The editor apart from any window system: the values it shows, the interaction (handles
// dragged for frequency and level, the wheel for Q, Shift for fine steps, double-click for
// a band's defaults, typed values with keyboard focus, the bypass and the zoom), the peak
// meters of the audio the plug-in side hands in, and the drawing onto any canvas
// (editor/canvas.h). A window glue feeds it pointer and key input
// in device pixels and paints what draw() renders; the plug-in side pushes values in.
//
// One instance per open editor, no global state; every call on one thread (the host's UI
// thread).
#pragma once

#include "dsp/engine.h"
#include "editor/audio_frames.h"
#include "editor/canvas.h"
#include "editor/editor_host.h"
#include "editor/layout.h"
#include "editor/level_meters.h"
#include "editor/response_curves.h"
#include "editor/spectrum_analyser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace nym_editor {

// The spectrum moves on once this much audio has come since its last frame: every other
// tick of a 50 Hz timer (25 frames a second), every third of a 60 Hz one (20). Each frame
// of the analyser costs two transforms, and a spectrum moving 20 to 25 times a second reads
// as smoothly as one moving 30 times; a little under 1/25 s, so that a 50 Hz timer's ticks
// of 1/50 s of audio each are not left to rounding.
constexpr double kSpectrumFrameSeconds = 0.038;

enum Modifier : uint32_t { ModShift = 1u << 0, ModControl = 1u << 1 };

enum class Key {
    Character, Backspace, Delete, Enter, Escape, Tab, Up, Down, Left, Right, PageUp, PageDown, Other
};

// The zoom settings, in per cent of the base scale. Those below 100 % are offered only
// where the editor's minimum size at 100 % does not fit the screen (a 2x screen of
// 1280 x 800, say), so that it can always be made to fit.
constexpr int32_t kZoomSteps[] = {50, 67, 75, 90, 100, 125, 150, 175, 200, 250, 300};

// The gain scales offered, the level axis's range in dB either side of 0; 0 fits the axis
// to the curve (Layout::fitted_db_range).
constexpr int32_t kGainScales[] = {6, 12, 24, 48, 0};

// The pointer resting this long on something shows its hint.
constexpr uint64_t kTooltipDelayMs = 700;

// Two presses at most this far apart in time and place make a double-click.
constexpr uint64_t kDoubleClickMs = 400;
constexpr double kDoubleClickDistance = 6.0;

// A rectangle of device pixels.
struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The meters' look in whole device pixels: four bar tops, four marks, two clip lights.
constexpr int32_t kMeterLook = 10;

// What the drawing keeps from one redraw to the next. The parts that only a new size,
// scale, zoom or rate changes (the window, the grid, the labels, the table's frame) are
// drawn once into a surface of their own. What the last frame showed is noted, with the
// target it went to: a target that still holds that frame gets only what changed since
// painted again, over the background copied back, and the rest is left as it is.
struct DrawCache {
    DrawCache() = default;
    ~DrawCache();
    DrawCache(const DrawCache&) = delete;
    DrawCache& operator=(const DrawCache&) = delete;
    void release();

    // What the background was drawn for; when any of it differs, everything is drawn again.
    int32_t surface_type = -1;
    int32_t width = 0, height = 0;
    double scale = 0.0, nyquist = 0.0, db_range = 0.0;
    int32_t zoom = 0;
    bool fitted = false;
    std::unique_ptr<Layer> background;

    // The last frame: where it went (compared, never used) and what it showed.
    const void* target = nullptr;
    bool frame_valid = false;
    int32_t points = 0;
    nym_dsp::BandSetting bands[5];
    double dim = 1.0;
    PixelRect band_rows[5];  // what each band's area and curve covered
    PixelRect total_rows;    // the total and the analogue target
    PixelRect readout;
    int32_t active_band = -1;  // the handle drawn grown
    struct Field {
        char text[72];
        int32_t border;  // 0 plain, 1 focused, 2 focused and rejected
    } fields[15];
    bool has_bypass = false, bypassed = false;
    int32_t tools_slot = -1;  // -1: no tool buttons shown
    double later[kNumValues - kBypassIndex - 1] = {};  // the controls after the bypass
    // The preset bar as it was drawn (name, marker, typed text, message) and whether the
    // preset menu lay over the frame; an open menu is drawn whole every frame.
    std::string preset_bar;
    bool menu_shown = false;
    std::string tooltip;  // a hint over the frame; any frame with one is drawn whole
    // The meters as drawn: each bar's top and mark in device rows, the clip lights.
    int32_t meter_look[kMeterLook] = {};
    // The analyser's control and menu as drawn (any change paints the whole frame), and
    // the spectrum's rows as drawn (Editor::spectrum_rows_).
    std::string analyser_look;
    std::vector<int32_t> spectrum_rows;
};

// Where the parts of one frame lie and what they show (editor/drawing.cpp).
struct FrameParts;

// The buttons of the setting tools, in Layout::tool_buttons' order.
enum class ToolButton : int32_t { PreviousPreset, NextPreset, Undo, Compare, CopyAToB, Redo };

// What something beside the editor (editor/setting_tools.h) does with keys held with
// Control and with its buttons, and what the buttons show.
class Shortcuts {
public:
    // `character` as typed (a control character or the letter); true when taken.
    virtual bool shortcut(char character, uint32_t modifiers) = 0;
    virtual void tool_button(ToolButton button) = 0;
    // The compare's slot shown on its button: 0 A, 1 B.
    virtual int32_t shown_slot() const = 0;

    // The preset menu: presets 0..preset_count()-1 (the factory's, then the user's), the
    // one loaded last (-1 for none) and whether it is a user preset, the label shown for
    // the setting ("Small Radio", "Small Radio *" once edited since), loading one, and save
    // as, rename and delete of user presets (the last two on the loaded one). Each false
    // with `error` telling the user why.
    virtual void refresh_presets() = 0;
    virtual int32_t preset_count() const = 0;
    virtual std::string preset_name(int32_t k) const = 0;
    virtual int32_t loaded_preset() const = 0;
    virtual bool loaded_is_user_preset() const = 0;
    virtual std::string preset_label() const = 0;
    virtual bool choose_preset(int32_t k, std::string& error) = 0;
    // Whether a user preset other than the loaded one (when `besides_loaded`) has this name.
    virtual bool user_preset_named(const std::string& name, bool besides_loaded) const = 0;
    virtual bool save_preset_as(const std::string& name, std::string& error) = 0;
    virtual bool rename_loaded_preset(const std::string& name, std::string& error) = 0;
    virtual bool delete_loaded_preset(std::string& error) = 0;

protected:
    ~Shortcuts() = default;
};

class Editor {
public:
    // Control with a key goes here first, unless a field is being typed into.
    void set_shortcuts(Shortcuts* shortcuts) { shortcuts_ = shortcuts; }
    Editor(EditorHost& host, double sample_rate);

    // The plug-in side: a value the host holds changed (parameter index 0..14 in physical
    // units, kBypassIndex 0 or 1), the host's rate, and whether the format has a bypass.
    void set_value(int32_t index, double value);
    double value(int32_t index) const { return values_[index]; }
    void set_sample_rate(double sample_rate);
    double sample_rate() const { return sample_rate_; }
    void set_has_bypass(bool has_bypass);
    bool has_bypass() const { return has_bypass_; }

    // The window: its size in device pixels, the scale of its screen (the host's scale
    // factor or the screen's dpi / 96) and the user's zoom on top of it.
    void set_size(int32_t pixel_width, int32_t pixel_height);
    void set_base_scale(double scale);
    // Per cent, one of kZoomSteps; asks the host for the size that fits.
    void set_zoom(int32_t percent);
    int32_t zoom() const { return zoom_percent_; }
    double scale() const { return base_scale_ * (zoom_percent_ / 100.0); }
    // The screen's size in device pixels (0 for unknown): below-100 % zoom steps are
    // offered when the minimum size does not fit it.
    void set_screen_size(int32_t width, int32_t height);
    bool fits_screen(int32_t width, int32_t height) const;
    bool zoom_offered(int32_t percent) const;
    // Before the window is made, where the scale is the screen's own: a zoom below 100 %
    // if the minimum size does not fit, and the preferred size cut to what fits.
    void fit_screen();
    int32_t preferred_width() const;
    int32_t preferred_height() const;
    int32_t minimum_width() const;
    int32_t minimum_height() const;
    int32_t pixel_width() const { return pixel_width_; }
    int32_t pixel_height() const { return pixel_height_; }
    const Layout& layout() const { return layout_; }

    // Input, in device pixels from the window's top left. Button 1 is the primary one,
    // 3 the secondary; time in milliseconds on any clock that only goes forward.
    void pointer_press(double x, double y, int32_t button, uint32_t modifiers, uint64_t time_ms);
    void pointer_motion(double x, double y, uint32_t modifiers);
    void pointer_release(double x, double y, int32_t button, uint32_t modifiers);
    void pointer_leave();
    // The window's timer, with the same clock as presses: shows the hint for what the
    // pointer has rested on (kTooltipDelayMs).
    void tick(uint64_t now_ms);
    // The hint shown (empty for none), and the one for what lies at a point (logical units).
    const std::string& tooltip() const { return tooltip_; }
    const char* hint_at(double lx, double ly) const;

    // The gain scale, one of kGainScales (0 fitted to the curve): an editor setting, not a
    // host value; a click on the level axis's labels takes the next, the secondary button
    // the one before, the wheel steps.
    void set_gain_scale(int32_t db);
    int32_t gain_scale() const { return gain_scale_; }

    // Positive steps for the wheel turned up (away from the user).
    void scroll(double x, double y, double steps, uint32_t modifiers);
    // Keys: typing into a focused field (Enter takes it, Escape drops it, Tab and Shift+Tab
    // take it and move to the next or previous field, Up and Down step its value); with no
    // field focused, Left/Right step the frequency, Up/Down the level and Page Up/Page
    // Down the Q of the handle under the pointer, else of the one grabbed last, by one
    // wheel step (a tenth with Shift), each step one edit (begin, value, end); Tab focuses
    // the first field, Shift+Tab the last.
    void key(Key key, char character, uint32_t modifiers);
    // The band the arrow keys move (-1 for none): the one pointed at, else the last grabbed.
    int32_t key_band() const { return hover_band_ >= 0 ? hover_band_ : key_band_; }
    // Whether a handle was grabbed and nothing else pressed since: a window keeps the
    // keyboard for the arrow keys while this holds.
    bool holds_arrow_keys() const { return key_band_ >= 0; }
    // The window lost keyboard focus: a field being typed into takes its text if valid.
    void focus_lost();
    bool wants_keyboard() const {
        return focused_field_ >= 0 || menu_open_ || analyser_menu_open_;
    }

    // The preset menu (with set_shortcuts): opened by a click on the preset's name or
    // Control+P; Up, Down, Page Up, Page Down choose, Enter takes, Escape closes. Entries:
    // the presets, then "Save as...", and for a loaded user preset "Rename..." and "Delete"
    // (which asks for a second click or Enter). Save as and rename type the name into the
    // name box (kNameField) as a value is typed into a field.
    static constexpr int32_t kNameField = 100;
    enum class MenuEntry { Preset, SaveAs, Rename, Delete };
    // What a row of the open menu shows: an entry, or a row that pages up or down.
    static constexpr int32_t kPageUpRow = -1, kPageDownRow = -2;
    static constexpr int32_t kMaxMenuRows = 128;
    void open_menu();
    void close_menu();
    bool menu_open() const { return menu_open_; }
    int32_t menu_entries() const;
    MenuEntry menu_entry(int32_t entry) const;
    std::string menu_entry_label(int32_t entry) const;
    int32_t menu_selected() const { return menu_selected_; }
    bool delete_armed() const { return delete_armed_; }
    // The rows shown from the top of the list; their count.
    int32_t menu_rows(int32_t (&rows)[kMaxMenuRows]) const;
    Rect menu_row_rect(int32_t row) const;
    // The name box's text when nothing is typed, and the last message (an error or what
    // was done), with whether it is an error.
    std::string preset_label() const;
    const std::string& message() const { return message_; }
    bool message_is_error() const { return message_error_; }

    // The audio heard since the last call, from the window's timer (with no frames when
    // none came): the meters and the analyser (editor/spectrum_analyser.h) take it, and the
    // meters fall for the time since the last call. Marks a redraw only when what the
    // meters show moves by a pixel; the analyser's curve is drawn again as it moves.
    void take_audio(const AudioFrames& frames);
    const LevelMeters& meters() const { return meters_; }
    // Where take_audio reads the time, in microseconds on a clock that only goes forward
    // (std::chrono::steady_clock unless set): tests set their own.
    using Clock = uint64_t (*)(void* context);
    void set_clock(Clock clock, void* context) {
        clock_ = clock;
        clock_context_ = context;
    }
    const SpectrumAnalyser& analyser() const { return analyser_; }

    // The analyser's control (Layout::analyser): a press on it steps through Off, Input,
    // Output and both (the secondary button back), the wheel steps without going round, and
    // its right end (the triangle) opens its menu: the sources, the speed, the resolution,
    // the peak hold and clearing it. Up, Down, Enter and Escape work the open menu.
    enum class AnalyserEntry : int32_t {
        Off, Input, Output, Both, Fast, Medium, Slow, Coarse, MediumResolution, Fine,
        PeakHold, ClearPeakHold
    };
    static constexpr int32_t kAnalyserEntries = 12;
    void open_analyser_menu();
    void close_analyser_menu();
    bool analyser_menu_open() const { return analyser_menu_open_; }
    int32_t analyser_menu_selected() const { return analyser_selected_; }
    Rect analyser_row_rect(int32_t entry) const;
    std::string analyser_entry_label(int32_t entry) const;
    bool analyser_entry_checked(int32_t entry) const;
    void choose_analyser_entry(int32_t entry);
    std::string analyser_label() const;

    // Renders the editor onto the canvas, whose origin is the window's top left in pixels;
    // brings the curves of changed bands up to date first. A target that this editor drew
    // the last frame into is taken to still hold it (the window's back buffer): only what
    // changed since is painted again. Any other target gets the whole editor.
    void draw(Canvas& canvas);
    // The same through a cairo context (editor/cairo_canvas.cpp; where cairo is built).
    void draw(cairo_t* cr);
    // Where the last draw painted, in device pixels (empty when nothing changed): what a
    // window need copy from its back buffer to the screen.
    PixelRect painted() const { return painted_; }
    bool needs_redraw() const { return needs_redraw_; }
    // The window was uncovered: the next pump redraws.
    void invalidate() { needs_redraw_ = true; }

    // What is shown, for the drawing and for tests: a band's handle in logical units,
    // the band being dragged or pointed at (-1 for none), the field being typed into, its
    // text and whether the last attempt to take it failed.
    void handle_position(int32_t band, double& x, double& y) const;
    int32_t dragged_band() const { return drag_band_; }
    int32_t readout_band() const { return drag_band_ >= 0 ? drag_band_ : hover_band_; }
    int32_t focused_field() const { return focused_field_; }
    const char* edit_text() const { return edit_text_; }
    bool edit_rejected() const { return edit_rejected_; }
    nym_dsp::BandSetting band_setting(int32_t band) const;
    const ResponseCurves& curves() const { return curves_; }

private:
    enum class Target {
        None, Handle, Field, Bypass, Zoom, Graph, Tool, Control, PresetName, LevelAxis, Meter,
        Analyser
    };
    struct Hit {
        Target target = Target::None;
        int32_t index = -1;  // band for a handle, parameter for a field
    };

    Hit hit_test(double lx, double ly) const;
    int32_t nearest_handle(double lx, double ly) const;
    void edit(int32_t index, double value);  // a whole gesture
    void reset_band(int32_t band);
    void step_value(int32_t index, double steps, bool fine);
    // The arrow keys and Page Up/Down on a handle or the focused field; true when taken.
    bool nudge(Key key, bool fine);
    void focus_field(int32_t index);
    // Takes the text typed into the focused field; false (focus kept) when it does not parse.
    bool commit_field();
    void release_field();
    void relayout();
    double chosen_db_range() const;
    // Fitted scale: the range for the curves as they are now (not during a drag).
    void fit_range();
    void step_zoom(int32_t direction, bool wrap);
    void step_gain_scale(int32_t direction, bool wrap);
    void hide_tooltip();
    // The hint for a control after the bypass (editor/controls.cpp).
    static const char* control_hint(int32_t index);
    // The preset menu's steps (editor/preset_menu.cpp).
    void menu_press(double lx, double ly);
    void menu_key(Key key);
    void menu_scroll(double steps);
    void menu_hover(double lx, double ly);
    void select_entry(int32_t entry);
    void activate_entry(int32_t entry);
    void start_name_entry(int32_t mode, const std::string& text);
    bool commit_name();
    void say(std::string text, bool error);
    void changed() { needs_redraw_ = true; }

    // The controls after the band values (editor/controls.cpp): which one lies under a
    // point (its row, or -1), a press on it, a wheel turn over it, and its drawing.
    int32_t control_at(double lx, double ly) const;
    void press_control(int32_t index, int32_t button, bool double_click);
    void scroll_control(int32_t index, double steps, bool fine);
    void draw_controls(Canvas& canvas) const;

    // The analyser's control and menu (editor/analyser_control.cpp), and the spectrum
    // behind the curves: its columns brought up to date once a frame, then drawn.
    void press_analyser(double lx, int32_t button);
    void scroll_analyser(double steps);
    void analyser_menu_press(double lx, double ly);
    void analyser_menu_hover(double lx, double ly);
    void analyser_menu_key(Key key);
    void draw_analyser_control(Canvas& canvas) const;
    void draw_analyser_menu(Canvas& canvas) const;
    void update_spectrum();
    void draw_spectrum(Canvas& canvas) const;
    // The device pixels where the spectrum drawn now differs from the last frame's.
    PixelRect spectrum_change() const;

    // The steps of draw() (editor/drawing.cpp): the background for this target, where this
    // frame's parts lie, what to paint again, painting one area, and noting the frame.
    void prepare_background(Canvas& canvas);
    FrameParts frame_parts(Canvas& canvas, const nym_dsp::BandSetting (&settings)[5],
                           int32_t points, bool same_target) const;
    int32_t areas_to_paint(const FrameParts& frame, bool same_target,
                           PixelRect (&areas)[7 + 15]) const;
    void paint_area(Canvas& canvas, const FrameParts& frame, const PixelRect& area) const;
    // What the meters show now, in device rows (editor/drawing.cpp).
    void meter_look(int32_t (&look)[kMeterLook]) const;
    void remember_frame(Canvas& canvas, const FrameParts& frame);

    EditorHost& host_;
    Shortcuts* shortcuts_ = nullptr;
    double sample_rate_;
    bool has_bypass_ = true;
    double values_[kNumValues];

    int32_t pixel_width_;
    int32_t pixel_height_;
    double base_scale_ = 1.0;
    int32_t zoom_percent_ = 100;
    int32_t screen_width_ = 0, screen_height_ = 0;
    int32_t gain_scale_ = static_cast<int32_t>(kDefaultDbRange);
    double fitted_range_ = kDefaultDbRange;
    Layout layout_;
    ResponseCurves curves_;
    DrawCache cache_;
    PixelRect painted_;
    bool needs_redraw_ = true;

    LevelMeters meters_;
    Clock clock_ = nullptr;
    void* clock_context_ = nullptr;
    uint64_t last_audio_us_ = 0;
    bool audio_seen_ = false;

    // A drag of a handle: where the handle would be, moved by the pointer's steps
    // (a tenth of them with Shift), and the pointer's last position, in logical units.
    int32_t drag_band_ = -1;
    double drag_x_ = 0.0, drag_y_ = 0.0;
    double last_x_ = 0.0, last_y_ = 0.0;
    int32_t hover_band_ = -1;
    int32_t key_band_ = -1;  // the handle grabbed last, for the arrow keys

    // The hint: where the pointer rests (logical units), since when (0 not yet seen by a
    // tick), whether it may show (not after a press until the pointer moves), what shows.
    bool pointer_inside_ = false;
    double pointer_x_ = 0.0, pointer_y_ = 0.0;
    uint64_t rest_since_ = 0;
    bool hint_allowed_ = false;
    std::string tooltip_;
    double tooltip_x_ = 0.0, tooltip_y_ = 0.0;

    Hit last_press_;
    uint64_t last_press_ms_ = 0;
    double last_press_x_ = -1e9, last_press_y_ = -1e9;

    int32_t focused_field_ = -1;
    char edit_text_[64] = {};
    bool edit_replace_ = false;  // the next character replaces the whole text
    bool edit_rejected_ = false;

    bool menu_open_ = false;
    int32_t menu_selected_ = 0, menu_first_ = 0;
    bool delete_armed_ = false;
    int32_t name_mode_ = 0;    // 1 save as, 2 rename, while the name box takes text
    std::string confirm_name_;  // a name taken, that Enter again replaces
    std::string message_;
    bool message_error_ = false;

    SpectrumAnalyser analyser_;
    bool analyser_menu_open_ = false;
    int32_t analyser_selected_ = 0;
    // The spectrum's columns, one per logical pixel of the graph's width: their edges in Hz
    // and the levels shown (output or input filled, input as a line, the held peaks).
    std::vector<double> spectrum_edges_;
    std::vector<float> spectrum_fill_, spectrum_line_, spectrum_peak_;
    uint64_t spectrum_shown_ = 0;  // the analyser's version the columns hold, 0 none
    // What is drawn, in device pixels: the first column's x and the graph's bottom row, and
    // per column the filled shape's top row, the peak line's and the input line's (the
    // bottom row where nothing is drawn), one run of columns after the other.
    int32_t spectrum_first_ = 0, spectrum_bottom_ = 0;
    std::vector<int32_t> spectrum_rows_;
};

}  // namespace nym_editor
