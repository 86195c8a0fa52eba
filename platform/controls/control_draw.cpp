/*
 * Holds the shared ground of the control classes: a table of fonts behind integer handles, a
 * record of GDI-style colours tied to each cairo context, the theme, pango text layout and the
 * border shapes. A control's paint opens a ControlPaint, which fixes the window that dark_theme()
 * answers for; sys_colour() then picks colours by that, and draw_text() turns the control's font
 * handle into a layout. Colours pass between a control and its parent through the context's
 * record, so parent_colours() writes them, sends the message and reads them back. The font table,
 * the theme overrides and the current theme window are process-wide state with no locking here.
 */
#include "platform/controls/control_draw.hpp"

#include "platform/controls/combobox.hpp"
#include "platform/controls/fonts.hpp"
#include "platform/controls/listbox.hpp"
#include "platform/menu.hpp"
#include "platform/text_rendering.hpp"
#include "platform/text_wrap.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace zun::win {

// Window classes are looked up by name, so this has to run before a window of one of these classes
// is created. A new control class needs its call added here.
void register_system_controls() {
    controls::register_button();
    controls::register_static();
    controls::register_progress();
    controls::register_scrollbar();
    controls::register_edit();
    controls::register_listbox();
    controls::register_combobox();
    controls::register_trackbar();
    controls::register_tab_control();
    controls::register_calendar();
    install_edit_context_menu();
}

// ---- fonts --------------------------------------------------------------------

namespace {

// A handle is an index plus one, which leaves 0 free to mean the default font. The three vectors
// grow together and never shrink, so a deleted font leaves a null slot and its handle is not given
// out again.
struct FontTable {
    std::vector<PangoFontDescription*> fonts;  // by handle - 1; null when deleted
    std::vector<int> qualities;                 // by handle - 1
    std::vector<FontDecorations> decorations;   // by handle - 1
    // The description used for handle 0 and for deleted handles, rebuilt when fallback_key no
    // longer matches the desktop's family and size.
    PangoFontDescription* fallback = nullptr;
    std::string fallback_key;
    ~FontTable() {
        for (PangoFontDescription* f : fonts)
            if (f) pango_font_description_free(f);
        if (fallback) pango_font_description_free(fallback);
    }
};

// Never destroyed: the windows closed at exit still measure their menu bars
// after the function-local statics made later are gone.
FontTable& font_table() {
    static FontTable* table = new FontTable;
    return *table;
}

// Builds the desktop's interface font and keeps it until the settings change. The pointer belongs
// to the table and is freed by a later call that finds another family or size, so callers use it
// at once and don't store it.
const PangoFontDescription* default_description() {
    FontTable& t = font_table();
    // The desktop's settings are asked for only while the platform is open; before that the
    // struct's own defaults serve, so text can still be measured.
    DesktopSettings s = is_open() ? desktop_settings() : DesktopSettings{};
    std::string key = s.font_family + " " + std::to_string(s.font_points);
    if (!t.fallback || key != t.fallback_key) {
        if (t.fallback) pango_font_description_free(t.fallback);
        t.fallback = pango_font_description_new();
        pango_font_description_set_family(t.fallback, s.font_family.c_str());
        // Pango counts sizes in 1/1024 of a point: 9 points become 9216. Multiplying before the
        // cast keeps half points.
        pango_font_description_set_size(t.fallback, static_cast<int>(s.font_points * PANGO_SCALE));
        t.fallback_key = key;
    }
    return t.fallback;
}

}  // namespace

// Parses a pango description such as "Sans Bold 12" and answers its new handle, or 0 when there is
// no description.
HFONT CreateFontFromDescription(std::string_view description) {
    // Pango needs a terminated string, which a string_view doesn't promise.
    std::string text(description);
    PangoFontDescription* d = pango_font_description_from_string(text.c_str());
    if (!d) return 0;
    // A description without a size, such as "Sans Bold", reads as size 0; it gets 9 points.
    if (!pango_font_description_get_size(d)) pango_font_description_set_size(d, 9 * PANGO_SCALE);
    FontTable& t = font_table();
    // All three vectors are pushed to, or the later lookups by handle - 1 would run out of step.
    t.fonts.push_back(d);
    t.qualities.push_back(0);
    t.decorations.emplace_back();
    // The size after the push is the new index plus one: the first font gets handle 1.
    return t.fonts.size();
}

namespace {
// A handle that names a font not deleted.
bool live(const FontTable& t, HFONT font) { return font && font <= t.fonts.size() && t.fonts[font - 1]; }
}  // namespace

// Decorations are kept beside the description because they reach pango as layout attributes,
// through font_attributes(). False for handle 0 or a deleted font, so the default font can't be
// decorated.
bool SetFontDecorations(HFONT font, const FontDecorations& decorations) {
    FontTable& t = font_table();
    if (!live(t, font)) return false;
    t.decorations[font - 1] = decorations;
    return true;
}

FontDecorations GetFontDecorations(HFONT font) {
    FontTable& t = font_table();
    return live(t, font) ? t.decorations[font - 1] : FontDecorations{};
}

// Null when the font has no decoration, so plain text needs no list. Otherwise the caller owns the
// list and unrefs it; the list owns the attributes inserted into it.
PangoAttrList* font_attributes(HFONT font) {
    const FontDecorations d = GetFontDecorations(font);
    if (!d.underline && !d.strike) return nullptr;
    PangoAttrList* attrs = pango_attr_list_new();
    if (d.underline) pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (d.strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
    return attrs;
}

bool SetFontQuality(HFONT font, int quality) {
    FontTable& t = font_table();
    if (!live(t, font)) return false;
    t.qualities[font - 1] = quality;
    return true;
}

// The default font and deleted handles answer 0, the same value a new font starts with.
int GetFontQuality(HFONT font) {
    FontTable& t = font_table();
    return live(t, font) ? t.qualities[font - 1] : 0;
}

// Puts a pango description in Win32's terms, where a negative height means the character height in
// pixels: 9 points at 96 DPI give 9 * 96 / -72 = -12.
CompositionFont composition_font(const PangoFontDescription* d, uint32_t dpi) {
    CompositionFont made;
    // The family is null when the description never named one.
    const char* family = pango_font_description_get_family(d);
    made.family = family ? family : "";
    made.height = pango_font_description_get_size(d) / PANGO_SCALE * int32_t(dpi) / -72;
    made.weight = int32_t(pango_font_description_get_weight(d));
    // Oblique counts as italic too.
    made.italic = pango_font_description_get_style(d) != PANGO_STYLE_NORMAL;
    return made;
}

TextRendering control_rendering(HFONT font) { return control_text_rendering(current_desktop(), GetFontQuality(font)); }

// The caller destroys the options, as make_layout_at() does once pango has taken its copy.
cairo_font_options_t* control_font_options(HFONT font) {
    cairo_font_options_t* o = font_options(control_rendering(font));
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_DEFAULT);  // the context's own
    return o;
}

// Frees the description but keeps the slot. Nulling it makes live() refuse the handle, so a second
// delete answers false instead of freeing twice, and a control still holding the handle draws with
// the default font.
bool DeleteFont(HFONT font) {
    FontTable& t = font_table();
    if (!live(t, font)) return false;
    pango_font_description_free(t.fonts[font - 1]);
    t.fonts[font - 1] = nullptr;
    return true;
}

// Handle 0 is never live, so font_description() resolves it at each use and a control with this
// font follows a change of the desktop's font.
HFONT GetDefaultGuiFont() { return 0; }

// The pointer is borrowed from the table: good until DeleteFont() for a live handle, or until the
// default is rebuilt for the others.
const PangoFontDescription* font_description(HFONT font) {
    FontTable& t = font_table();
    if (live(t, font)) return t.fonts[font - 1];
    return default_description();
}

// ---- the device-context record ----------------------------------------------

namespace {

// The part of a Win32 device context that cairo has no place for. It isn't in cairo's graphics
// state, so cairo_save and cairo_restore leave it alone.
struct DcRecord {
    COLORREF text = 0, back = 0xFFFFFF, brush = 0xFFFFFF;
    int mode = OPAQUE;
};
// Only its address matters: cairo tells user data apart by the key's address.
cairo_user_data_key_t g_dc_key;

// Finds the context's record, making it at first use, even when that use is a read. A null context
// has none.
DcRecord* dc_record(HDC dc) {
    if (!dc) return nullptr;
    auto* r = static_cast<DcRecord*>(cairo_get_user_data(dc, &g_dc_key));
    if (r) return r;
    r = new DcRecord;
    // The starting colours come from the theme in force at this moment; a record already made
    // doesn't change with the theme.
    r->text = controls::sys_colour(COLOR_WINDOWTEXT);
    r->back = r->brush = controls::sys_colour(COLOR_WINDOW);
    // Cairo now owns the record and deletes it along with the context.
    cairo_set_user_data(dc, &g_dc_key, r, [](void* p) { delete static_cast<DcRecord*>(p); });
    return r;
}

// The body of the Set functions: stores the value and answers the previous one, as Win32 does, or
// `none` for a null context.
template <class T>
T swap_field(HDC dc, T DcRecord::*field, T value, T none) {
    DcRecord* r = dc_record(dc);
    if (!r) return none;
    T old = r->*field;
    r->*field = value;
    return old;
}
template <class T>
T read_field(HDC dc, T DcRecord::*field, T none) {
    DcRecord* r = dc_record(dc);
    return r ? r->*field : none;
}

COLORREF g_dc_brush_colour = 0xFFFFFF;  // of the DC last given a brush colour

}  // namespace

// CLR_INVALID is the answer for a null context, here and in the other colour functions; the mode
// functions answer 0.
COLORREF SetTextColor(HDC dc, COLORREF c) { return swap_field(dc, &DcRecord::text, c, CLR_INVALID); }
COLORREF GetTextColor(HDC dc) { return read_field(dc, &DcRecord::text, CLR_INVALID); }
COLORREF SetBkColor(HDC dc, COLORREF c) { return swap_field(dc, &DcRecord::back, c, CLR_INVALID); }
COLORREF GetBkColor(HDC dc) { return read_field(dc, &DcRecord::back, CLR_INVALID); }
int SetBkMode(HDC dc, int mode) { return swap_field(dc, &DcRecord::mode, mode, 0); }
int GetBkMode(HDC dc) { return read_field(dc, &DcRecord::mode, 0); }
COLORREF SetDCBrushColor(HDC dc, COLORREF c) {
    g_dc_brush_colour = c;
    return swap_field(dc, &DcRecord::brush, c, CLR_INVALID);
}
COLORREF GetDCBrushColor(HDC dc) { return read_field(dc, &DcRecord::brush, CLR_INVALID); }
// One constant handle stands for every context's brush; the colour lives in the context's record.
// A parent calls SetDCBrushColor(dc, c) and returns this, and parent_colours() fills with c.
HBRUSH GetDCBrush() { return DC_BRUSH_HANDLE; }

}  // namespace zun::win

namespace zun::win::controls {

// A control's window procedure can hand over the messages it has no special answer for. On false,
// *result is left untouched and the caller still has to answer.
bool common_message(HWND hwnd, ControlBase& base, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    switch (msg) {
        case WM_SETFONT:
            // The handle is kept, not owned: the program that made the font deletes it, and the
            // control then falls back to the default font.
            base.font = wp;
            // lParam is Win32's redraw flag; without it the new font shows at the next paint.
            if (lp) InvalidateRect(hwnd, nullptr, true);
            *result = 0;
            return true;
        case WM_GETFONT: *result = static_cast<LRESULT>(base.font); return true;
        // Counts the string's bytes, not its characters.
        case WM_GETTEXTLENGTH: *result = static_cast<LRESULT>(GetWindowText(hwnd).size()); return true;
        case WM_SETTEXT:
            *result = DefWindowProc(hwnd, msg, wp, lp);
            // The default procedure runs first, so the repaint finds the new text.
            InvalidateRect(hwnd, nullptr, true);
            return true;
        case WM_ENABLE:
            InvalidateRect(hwnd, nullptr, true);
            *result = 0;
            return true;
        case WM_ERASEBKGND: *result = 1; return true;  // the paint covers it all
        default: return false;
    }
}

void register_control(const char* name, WNDPROC proc, UINT class_style, HCURSOR cursor) {
    WNDCLASS wc;
    wc.style = class_style;
    wc.lpfnWndProc = proc;
    wc.hCursor = cursor;
    wc.lpszClassName = name;
    RegisterClass(wc);
}

void notify_parent(HWND hwnd, UINT code) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    // The id goes in the low word and the code in the high one: id 100 with CBN_SELCHANGE (1)
    // makes 0x00010064.
    auto id = static_cast<uint32_t>(GetWindowLong(hwnd, GWLP_ID));
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, code), static_cast<LPARAM>(hwnd));
}

// The parent gets hdr's address and may cast it to a larger struct, so in such a struct the header
// has to come first. SendMessage returns only after the parent has answered, so hdr can live on
// the caller's stack and carry answers back.
LRESULT notify_parent(HWND hwnd, NMHDR& hdr, UINT code) {
    HWND parent = GetParent(hwnd);
    hdr.hwndFrom = hwnd;
    hdr.idFrom = static_cast<uint32_t>(GetWindowLong(hwnd, GWLP_ID));
    hdr.code = code;
    return parent ? SendMessage(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr)) : 0;
}

void scroll_parent(HWND hwnd, bool vertical, UINT code, int32_t pos) {
    HWND parent = GetParent(hwnd);
    if (!parent) return;
    SendMessage(parent, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<uint32_t>(pos)),
                static_cast<LPARAM>(hwnd));
}

void track_mouse_leave(HWND hwnd) {
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = hwnd;
    TrackMouseEvent(&tme);
}

// Any message other than WM_SETFOCUS clears the flag, so this is to be called for the two focus
// messages alone.
void note_focus(HWND hwnd, bool& focused, UINT msg) {
    focused = msg == WM_SETFOCUS;
    InvalidateRect(hwnd, nullptr, false);
}

RECT inner_client_rect(HWND hwnd) {
    RECT r;
    GetClientRect(hwnd, &r);
    // The 2 matches the border draw_client_edge() draws, so hit tests made with this rectangle
    // agree with what ControlPaint shows.
    return (GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) ? inset(r, 2) : r;
}

// ---- theme --------------------------------------------------------------------

namespace {
// The window dark_theme() answers for, set and put back by ThemeScope; 0 means the desktop's
// theme.
HWND g_theme_window = 0;
std::unordered_map<HWND, bool> g_window_themes;

// -1: neither the window nor an ancestor has a theme of its own.
int own_theme(HWND hwnd) {
    // Walks up through the parents and stops at the first entry: a button without one inside a
    // dark dialog is dark. The depth limit ends the walk even if the parent chain were to loop.
    for (int depth = 0; hwnd && depth < 256; depth++, hwnd = GetParent(hwnd)) {
        auto it = g_window_themes.find(hwnd);
        if (it != g_window_themes.end()) return it->second ? 1 : 0;
    }
    return -1;
}
}  // namespace

// Light until the platform is open, since there are no desktop settings to ask. The ancestor walk
// is skipped while no window has a theme of its own.
bool dark_theme() {
    if (!is_open()) return false;
    const int own = g_theme_window && !g_window_themes.empty() ? own_theme(g_theme_window) : -1;
    return own >= 0 ? own == 1 : desktop_settings().dark;
}

// Records the theme without asking for a repaint. Handles that name no window are ignored.
void set_window_theme(HWND hwnd, bool dark) {
    // handles carry a generation, so entries of destroyed windows only wait here to be dropped
    std::erase_if(g_window_themes, [](const auto& entry) { return !IsWindow(entry.first); });
    if (IsWindow(hwnd)) g_window_themes[hwnd] = dark;
}

// Scopes nest: each remembers the window before it, so a paint started inside another gives the
// outer one its theme back. They have to end in reverse order, as locals do.
ThemeScope::ThemeScope(HWND hwnd) : m_previous(g_theme_window) { g_theme_window = hwnd; }
ThemeScope::~ThemeScope() { g_theme_window = m_previous; }

namespace {
// Red sits in the low byte, the reverse of the usual hex notation: rgb(0, 120, 215) is 0xD77800.
constexpr COLORREF rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }
}  // namespace

// These values are greys, with three equal bytes, so COLORREF's reversed byte order makes no
// difference to them.
ScrollBarInk scroll_bar_ink() {
    if (dark_theme()) return {0x2B2B2B, 0x3C3C3C, 0xC8C8C8, 0x505050, 0x6E6E6E, 0xA0A0A0};
    return {0xF0F0F0, 0xDADADA, 0x606060, 0xDADADA, 0xC0C0C0, 0x606060};
}

// The light theme overrides a few colours and leaves the rest to GetSysColor(). The dark one has
// its own table, where an index not listed gets the button face's grey.
COLORREF sys_colour(int index) {
    if (!dark_theme()) {
        switch (index) {
            case COLOR_HIGHLIGHT: return rgb(0, 120, 215);
            case COLOR_HIGHLIGHTTEXT: return rgb(255, 255, 255);
            case COLOR_BTNSHADOW: return rgb(160, 160, 160);
            case COLOR_GRAYTEXT: return rgb(109, 109, 109);
            case COLOR_BTNHIGHLIGHT: return rgb(255, 255, 255);
            case COLOR_3DDKSHADOW: return rgb(105, 105, 105);
            case COLOR_3DLIGHT: return rgb(227, 227, 227);
            case COLOR_HOTLIGHT: return rgb(0, 102, 204);
            default: return GetSysColor(index);
        }
    }
    switch (index) {
        case COLOR_WINDOW: return rgb(32, 32, 32);
        case COLOR_WINDOWTEXT:
        case COLOR_BTNTEXT:
        case COLOR_HIGHLIGHTTEXT: return rgb(255, 255, 255);
        case COLOR_BTNFACE: return rgb(43, 43, 43);
        case COLOR_HIGHLIGHT: return rgb(0, 95, 184);
        case COLOR_BTNSHADOW: return rgb(100, 100, 100);
        case COLOR_GRAYTEXT: return rgb(150, 150, 150);
        case COLOR_BTNHIGHLIGHT: return rgb(70, 70, 70);
        case COLOR_3DDKSHADOW: return rgb(20, 20, 20);
        case COLOR_3DLIGHT: return rgb(60, 60, 60);
        case COLOR_HOTLIGHT: return rgb(96, 205, 255);
        default: return rgb(43, 43, 43);
    }
}

void set_colour(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

// 144 DPI gives 1.5. A DPI of 0 counts as 96, so sizes don't collapse to nothing.
double scale_of(HWND hwnd) {
    uint32_t dpi = GetDpiForWindow(hwnd);
    return dpi ? dpi / 96.0 : 1.0;
}

// ---- text ---------------------------------------------------------------------

std::string strip_prefix(std::string_view text, int* underline) {
    std::string out;
    out.reserve(text.size());
    *underline = -1;
    // "&Save && e&xit" becomes "Save & exit" with underline 0: the first marker wins and later
    // ones are only removed.
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone "&" at the very end has nothing to mark and is kept as text.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] != '&' && *underline < 0) *underline = static_cast<int>(out.size());
        }
        out += text[i];
    }
    return out;
}

PangoLayout* make_layout(cairo_t* cr, HWND hwnd, HFONT font, std::string_view text, int width,
                         uint32_t flags) {
    return make_layout_at(cr, scale_of(hwnd), font, text, width, flags);
}

// Sets up a layout in an order that matters: context first, then font, text and attributes, then
// width. The caller unrefs the result.
PangoLayout* make_layout_at(cairo_t* cr, double scale, HFONT font, std::string_view text, int width,
                            uint32_t flags) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    // Pango turns points into pixels by this resolution: at scale 1.5 it is 144, so 9 points are
    // 18 pixels high.
    pango_cairo_context_set_resolution(pango_layout_get_context(layout), 96.0 * scale);
    cairo_font_options_t* options = control_font_options(font);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The layout doesn't notice changes made to its context by itself; without this it could go on
    // using the old resolution and options.
    pango_layout_context_changed(layout);
    pango_layout_set_font_description(layout, font_description(font));
    int underline = -1;
    std::string shown = (flags & DT_NOPREFIX) ? std::string(text) : strip_prefix(text, &underline);
    // Each line break becomes one space in place, so the byte offset found by strip_prefix() still
    // fits.
    if (flags & DT_SINGLELINE)
        for (char& c : shown)
            if (c == '\n' || c == '\r') c = ' ';
    pango_layout_set_text(layout, shown.data(), static_cast<int>(shown.size()));
    PangoAttrList* attrs = font_attributes(font);
    if (underline >= 0) {
        // Without decorations there is no list yet. With them the marker's underline joins the
        // same list, as a layout holds just one.
        if (!attrs) attrs = pango_attr_list_new();
        PangoAttribute* a = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        // Attribute ranges count bytes and exclude the end. For a marked "é" at offset 0, the loop
        // below passes its continuation byte and the range is 0 to 2.
        a->start_index = static_cast<guint>(underline);
        // The whole UTF-8 character after the marker.
        size_t end = static_cast<size_t>(underline) + 1;
        while (end < shown.size() && (static_cast<unsigned char>(shown[end]) & 0xC0) == 0x80) ++end;
        a->end_index = static_cast<guint>(end);
        pango_attr_list_insert(attrs, a);
    }
    if (attrs) {
        pango_layout_set_attributes(layout, attrs);
        // The layout keeps its own reference.
        pango_attr_list_unref(attrs);
    }
    // A negative width leaves the layout unbounded, and then the alignment, wrapping and ellipsis
    // flags have no effect here.
    if (width >= 0) {
        pango_layout_set_width(layout, pango_units(width));
        // An ellipsis takes precedence over word wrap when both flags are given.
        if (flags & DT_END_ELLIPSIS) pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        else if (flags & DT_WORDBREAK) set_word_wrap(layout, pango_units(width));
        if (flags & (DT_SINGLELINE | DT_END_ELLIPSIS)) pango_layout_set_height(layout, -1);
        pango_layout_set_alignment(layout, (flags & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                           : (flags & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                : PANGO_ALIGN_LEFT);
    }
    return layout;
}

// The answer is the full size of the layout, even where the box clips the drawing.
SIZE draw_text(cairo_t* cr, HWND hwnd, HFONT font, std::string_view text, const RECT& box,
               uint32_t flags, COLORREF colour) {
    // One line is laid out unbounded and placed by hand: a bounded pango
    // layout would wrap it.
    bool one_line = (flags & DT_SINGLELINE) && !(flags & DT_END_ELLIPSIS);
    // Pango can align, wrap or shorten only within a width. Plain left-aligned text stays
    // unbounded and is merely clipped.
    bool bounded = !one_line && (flags & (DT_WORDBREAK | DT_END_ELLIPSIS | DT_CENTER | DT_RIGHT)) != 0;
    // Negative widths mean unbounded to make_layout(), so a box turned inside out is held at 0.
    PangoLayout* layout = make_layout(cr, hwnd, font, text, bounded ? std::max(box.width(), 0) : -1, flags);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    double x = box.left;
    // With a box from 10 to 110 and text 41 wide, x is 10 + floor(29.5) = 39. Whole pixels keep
    // the glyphs sharp; a text wider than the box starts left of it and is clipped on both sides.
    if (one_line && (flags & DT_CENTER)) x = box.left + std::floor((box.width() - w) / 2.0);
    else if (one_line && (flags & DT_RIGHT)) x = box.right - w;
    double y = box.top;
    if (flags & DT_VCENTER) y = box.top + (box.height() - h) / 2.0;
    else if (flags & DT_BOTTOM) y = box.bottom - h;
    // Save and restore keep the clip from reaching whatever the caller draws next.
    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, box.width(), box.height());
    cairo_clip(cr);
    set_colour(cr, colour);
    cairo_move_to(cr, x, std::floor(y));
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    return {w, h};
}

SIZE text_room(double scale, HFONT font, std::string_view text, uint32_t flags) {
    // Pango needs a cairo context to lay text out; nothing is drawn, so one pixel is enough.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = make_layout_at(cr, scale, font, text, -1, flags);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    // If the line's box ends at 50 but the last italic stroke reaches 53, the answer is 53. Both
    // ends are measured from the layout's origin, where drawing starts.
    const int right = std::max(logical.x + logical.width, ink.x + ink.width);
    return {std::max(0, right), logical.height};
}

// Gives the logical size, without overhanging ink; text_room() includes that. Pass the flags the
// drawing will use, since prefixes and line breaks change the size.
SIZE measure_text(HWND hwnd, HFONT font, std::string_view text, int width, uint32_t flags) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = make_layout(cr, hwnd, font, text, width, flags);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return {w, h};
}

// ---- shapes -------------------------------------------------------------------

void fill_rect(cairo_t* cr, const RECT& r, COLORREF c) {
    set_colour(cr, c);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_fill(cr);
}

// A 1-px stroke straddles its path, so the path runs through pixel centres: for a width of 10 it
// goes from 0.5 to 9.5 and covers pixels 0 to 9 exactly.
void frame_rect(cairo_t* cr, const RECT& r, COLORREF c) {
    if (r.width() <= 0 || r.height() <= 0) return;
    set_colour(cr, c);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.width() - 1, r.height() - 1);
    cairo_stroke(cr);
}

// The theme member is built before this body runs, so the edge is already drawn in the window's
// own theme. When BeginPaint gives no context, cr stays null and r empty; callers check cr before
// drawing.
ControlPaint::ControlPaint(HWND h) : hwnd(h), theme(h) {
    cr = BeginPaint(hwnd, &ps);
    if (!cr) return;
    GetClientRect(hwnd, &r);
    if (GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) r = draw_client_edge(cr, r);
}

// EndPaint matches only a BeginPaint that gave a context. The theme scope ends after this body, so
// it covers the whole paint.
ControlPaint::~ControlPaint() {
    if (cr) EndPaint(hwnd, &ps);
}

// Draws two nested 1-px rings, so the rectangle left over is 2 pixels smaller on each side.
RECT draw_client_edge(cairo_t* cr, const RECT& r) {
    // Outer: shadow top-left, highlight bottom-right; inner: dark shadow, light.
    auto edge = [&](const RECT& e, COLORREF tl, COLORREF br) {
        cairo_set_line_width(cr, 1);
        set_colour(cr, tl);
        // This line stops one pixel short at both ends; the second one, drawn below, takes the
        // top-right and bottom-left corner pixels.
        cairo_move_to(cr, e.left + 0.5, e.bottom - 1);
        cairo_line_to(cr, e.left + 0.5, e.top + 0.5);
        cairo_line_to(cr, e.right - 1, e.top + 0.5);
        cairo_stroke(cr);
        set_colour(cr, br);
        cairo_move_to(cr, e.right - 0.5, e.top);
        cairo_line_to(cr, e.right - 0.5, e.bottom - 0.5);
        cairo_line_to(cr, e.left, e.bottom - 0.5);
        cairo_stroke(cr);
    };
    edge(r, sys_colour(COLOR_BTNSHADOW), sys_colour(COLOR_BTNHIGHLIGHT));
    edge(inset(r, 1), sys_colour(COLOR_3DDKSHADOW), sys_colour(COLOR_3DLIGHT));
    return inset(r, 2);
}

void draw_focus_rect(cairo_t* cr, const RECT& r) {
    // A rectangle one pixel wide or high has no room for a frame with two sides.
    if (r.width() <= 1 || r.height() <= 1) return;
    cairo_save(cr);
    set_colour(cr, sys_colour(COLOR_WINDOWTEXT));
    cairo_set_line_width(cr, 1);
    // One pixel on and one off gives the dots. The dash is part of cairo's state, so the restore
    // below keeps it out of later strokes.
    double dash[] = {1.0, 1.0};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_rectangle(cr, r.left + 0.5, r.top + 0.5, r.width() - 1, r.height() - 1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// Lets the parent choose colours as Win32's WM_CTLCOLOR messages do: the proposed ones go into the
// context, the parent may change them while it handles the message, and the text colour is read
// back afterwards.
COLORREF parent_colours(HWND hwnd, UINT ctlcolor_msg, cairo_t* cr, const RECT& r, COLORREF text, COLORREF back) {
    if (back == CLR_INVALID) back = sys_colour(COLOR_BTNFACE);
    // Both colours are set before the message goes out; otherwise a parent that changes nothing
    // would leave colours from earlier use of the context.
    SetTextColor(cr, text);
    SetBkColor(cr, back);
    HWND parent = GetParent(hwnd);
    auto brush = parent ? static_cast<HBRUSH>(SendMessage(parent, ctlcolor_msg, reinterpret_cast<WPARAM>(cr),
                                                          static_cast<LPARAM>(hwnd)))
                        : 0;
    // The shared handle carries no colour of its own, so the one the parent put in this context's
    // record is used. A brush of 0, from the parent or for want of one, fills with back.
    if (brush == DC_BRUSH_HANDLE) fill_rect(cr, r, GetDCBrushColor(cr));
    else if (brush) FillRect(cr, &r, brush);
    else fill_rect(cr, r, back);
    return GetTextColor(cr);
}

}  // namespace zun::win::controls
