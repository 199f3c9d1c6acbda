// Dialog views in GTK 3: a modal window laid out in the pixels that the core worked out from the
// font measured here; on X11 each control in a native X child window of its own, named for tools
// that read the screen. This is the module that gtk_dialog_view.cpp loads when the first view is
// wanted; it reaches the core only through the calls it is handed (gtk_views_module.h).
//
// Implements: the dialog font's metrics and the theme's colours for the core; push buttons, auto
// radio buttons, group boxes, statics (SS_NOTIFY clicks and double-clicks, the colours of
// WM_CTLCOLORSTATIC), single-line edits as real GtkEntry widgets (typing, selection, paste,
// keyboard navigation) and the up-down control as a pair of arrow buttons on its buddy's right
// edge. Lacks: accelerators, disabled controls, auto-repeat arrows.
//
// The view runs inside the core's modal loop, never in gtk_main: the backend's wait iterates
// GLib's default main context, which dispatches GTK's events to the handlers below. The handlers
// only report to the core; the core decides and mirrors its state back, with the handlers muted.
#include "platform/gtk/gtk_views_module.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace gtkview {
namespace {

// Names each control's X window with its template index and id, for tools that look at the
// screen's windows.
constexpr const char* controlProperty = "_ZEPHYLS_DIALOG_CONTROL";

struct View {
    GtkWidget* window = nullptr;
    GtkWidget* hiddenRadio = nullptr; // active when no radio button of the dialog is checked
    std::vector<GtkWidget*> widgets;  // per control index; the focusable part
    std::vector<GtkWidget*> frames;   // per control index; what is placed and coloured
    std::vector<GtkCssProvider*> css; // per control index, for statics with custom colours
    std::set<int> pendingText;        // edits whose text GTK changed since the last report
    guint32 lastPressTime = 0;
    int lastPressIndex = -1;
};

std::map<core::NativeId, View>& views() {
    static std::map<core::NativeId, View> m;
    return m;
}

// Non-zero while the view is being made to match the core: the handlers then stay silent.
int muted = 0;

struct Mute {
    Mute() { ++muted; }
    ~Mute() { --muted; }
    Mute(const Mute&) = delete;
    Mute& operator=(const Mute&) = delete;
};

// The backend's setup, which it may still replace until GTK is up.
const Setup*& setupOf() {
    static const Setup* s = nullptr;
    return s;
}
const Setup& chosen() {
    return *setupOf();
}

const CoreCalls*& coreCalls() {
    static const CoreCalls* c = nullptr;
    return c;
}
const CoreCalls& calls() {
    return *coreCalls();
}

bool onX11() {
    return GDK_IS_X11_DISPLAY(gdk_display_get_default());
}

bool gtkReady() {
    static int state = 0; // 0 untried, 1 ready, -1 failed
    if (state == 0) {
        if (chosen().gdkBackend != nullptr) {
            gdk_set_allowed_backends(chosen().gdkBackend);
        }
        state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
        if (state > 0) {
            if (chosen().afterInit != nullptr) {
                chosen().afterInit();
            }
            // Controls keep the template's sizes: the theme's minimum sizes and padding go, and a
            // radio button's indicator is no taller than a line of text.
            GtkCssProvider* css = gtk_css_provider_new();
            gtk_css_provider_load_from_data(
                css,
                ".zl-dialog entry, .zl-dialog button,"
                " .zl-dialog radiobutton {"
                " min-height: 0; min-width: 0;"
                " padding-top: 0; padding-bottom: 0; }"
                ".zl-dialog button.zl-arrow { padding: 0; }"
                ".zl-dialog radio { min-height: 12px; min-width: 12px; }",
                -1, nullptr);
            gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                                      GTK_STYLE_PROVIDER(css),
                                                      GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(css);
        } else {
            std::fprintf(stderr, "zephyls: GTK cannot open the display\n");
        }
    }
    return state > 0;
}

// A hidden dialog window with a label and an edit, whose styles are those of every view's.
struct Sample {
    GtkWidget* window = nullptr;
    GtkWidget* label = nullptr;
    GtkWidget* entry = nullptr;
};

Sample& sample() {
    static Sample s;
    if (s.window == nullptr) {
        s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_style_context_add_class(gtk_widget_get_style_context(s.window), "zl-dialog");
        GtkWidget* fixed = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(s.window), fixed);
        s.label = gtk_label_new(nullptr);
        s.entry = gtk_entry_new();
        gtk_fixed_put(GTK_FIXED(fixed), s.label, 0, 0);
        gtk_fixed_put(GTK_FIXED(fixed), s.entry, 0, 0);
    }
    return s;
}

COLORREF toColorRef(const GdkRGBA& c) {
    auto channel = [](double v) {
        return static_cast<BYTE>(std::clamp(v, 0.0, 1.0) * 255.0 + 0.5);
    };
    return RGB(channel(c.red), channel(c.green), channel(c.blue));
}

// A colour property of a widget's style in the given state.
COLORREF styleColor(GtkWidget* widget, const char* property, GtkStateFlags state) {
    GtkStyleContext* ctx = gtk_widget_get_style_context(widget);
    gtk_style_context_save(ctx);
    gtk_style_context_set_state(ctx, state);
    GdkRGBA* rgba = nullptr;
    gtk_style_context_get(ctx, state, property, &rgba, nullptr);
    gtk_style_context_restore(ctx);
    COLORREF c = rgba != nullptr ? toColorRef(*rgba) : 0;
    if (rgba != nullptr) {
        gdk_rgba_free(rgba);
    }
    return c;
}

// Gives a control's holder an X window of its own, named with the control's index and id.
void markNative(GtkWidget* holder, const core::DialogControl& c) {
    if (!onX11()) {
        return;
    }
    gtk_widget_realize(holder);
    GdkWindow* native = gtk_widget_get_window(holder);
    if (native == nullptr || !gdk_window_ensure_native(native)) {
        return;
    }
    Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(native));
    long data[2] = {c.index, c.id};
    XChangeProperty(display, gdk_x11_window_get_xid(native),
                    XInternAtom(display, controlProperty, False), XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(data), 2);
}

int indexOf(GtkWidget* widget) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "zl-index")) - 1;
}

core::NativeId viewOf(GtkWidget* widget) {
    return static_cast<core::NativeId>(
        GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(gtk_widget_get_toplevel(widget)), "zl-view")));
}

void tag(GtkWidget* widget, int index) {
    g_object_set_data(G_OBJECT(widget), "zl-index", GINT_TO_POINTER(index + 1));
}

// Byte offsets of the core and character offsets of GTK.
int toChars(const std::string& text, int bytes) {
    return static_cast<int>(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + bytes));
}

int toBytes(const char* text, int chars) {
    return static_cast<int>(g_utf8_offset_to_pointer(text, chars) - text);
}

std::string colorCss(COLORREF c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return hex;
}

// Reports the text of every edit that GTK changed (a paste, a deletion) once, as it is now.
void reportPendingText(core::NativeId id, View& v) {
    std::set<int> pending;
    pending.swap(v.pendingText);
    for (int index : pending) {
        GtkEditable* entry = GTK_EDITABLE(v.widgets[static_cast<size_t>(index)]);
        const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
        calls().dialogTextReplaced(id, index, text,
                                   toBytes(text, gtk_editable_get_position(entry)));
    }
}

// ---- Handlers: each reports what the user did ----

void onEntryChanged(GtkEditable* entry, gpointer) {
    if (muted == 0) {
        GtkWidget* w = GTK_WIDGET(entry);
        auto it = views().find(viewOf(w));
        if (it != views().end()) {
            it->second.pendingText.insert(indexOf(w));
        }
    }
}

void onEntryCursor(GObject* entry, GParamSpec*, gpointer) {
    if (muted != 0) {
        return;
    }
    GtkWidget* w = GTK_WIDGET(entry);
    auto it = views().find(viewOf(w));
    if (it == views().end() || it->second.pendingText.count(indexOf(w)) > 0) {
        return; // the text report carries the caret
    }
    int start = 0;
    int end = 0;
    if (!gtk_editable_get_selection_bounds(GTK_EDITABLE(w), &start, &end)) {
        start = end = gtk_editable_get_position(GTK_EDITABLE(w));
    }
    const char* text = gtk_entry_get_text(GTK_ENTRY(w));
    calls().dialogSelected(viewOf(w), indexOf(w), toBytes(text, start), toBytes(text, end));
}

gboolean onFocusIn(GtkWidget* w, GdkEvent*, gpointer) {
    if (muted == 0) {
        calls().dialogFocused(viewOf(w), indexOf(w));
    }
    return FALSE;
}

void onButtonClicked(GtkButton* button, gpointer) {
    if (muted == 0) {
        GtkWidget* w = GTK_WIDGET(button);
        calls().dialogClicked(viewOf(w), indexOf(w), false);
    }
}

void onArrowClicked(GtkButton* button, gpointer up) {
    GtkWidget* w = GTK_WIDGET(button);
    calls().dialogArrow(viewOf(w), indexOf(w), up != nullptr);
}

// Win32 turns the second press of a double-click into the double-click itself, so a double-click
// is one click and one double-click; GTK reports both presses and then the double-click.
gboolean onStaticPress(GtkWidget* w, GdkEventButton* event, gpointer) {
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) {
        return TRUE;
    }
    auto it = views().find(viewOf(w));
    if (it == views().end()) {
        return TRUE;
    }
    View& v = it->second;
    gint doubleClickMs = 400;
    g_object_get(gtk_widget_get_settings(w), "gtk-double-click-time", &doubleClickMs, nullptr);
    int index = indexOf(w);
    bool second = v.lastPressIndex == index &&
                  event->time - v.lastPressTime <= static_cast<guint32>(doubleClickMs);
    v.lastPressIndex = second ? -1 : index;
    v.lastPressTime = event->time;
    calls().dialogClicked(it->first, index, second);
    return TRUE;
}

int focusIndex(GtkWindow* window) {
    GtkWidget* focus = gtk_window_get_focus(window);
    return focus != nullptr ? indexOf(focus) : -1;
}

// Keys that the dialog manager handles, and typed characters, which go to the core so that it
// can refuse them; everything else (caret movement, deletion, paste) is left to the entry.
gboolean onKeyPress(GtkWidget* window, GdkEventKey* event, gpointer) {
    core::NativeId id = viewOf(window);
    auto it = views().find(id);
    if (it == views().end()) {
        return FALSE;
    }
    reportPendingText(id, it->second);
    int index = focusIndex(GTK_WINDOW(window));
    bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    int vk = 0;
    switch (event->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        vk = VK_TAB;
        shift = shift || event->keyval == GDK_KEY_ISO_Left_Tab;
        break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        vk = VK_RETURN;
        break;
    case GDK_KEY_Escape:
        vk = VK_ESCAPE;
        break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        vk = VK_UP;
        break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        vk = VK_DOWN;
        break;
    default:
        break;
    }
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    bool inEntry = focus != nullptr && GTK_IS_ENTRY(focus);
    if (vk == 0 && event->keyval == GDK_KEY_space && !inEntry) {
        vk = VK_SPACE;
    }
    if (vk != 0) {
        calls().dialogKey(id, index, vk, shift);
        return TRUE;
    }
    gunichar ch = gdk_keyval_to_unicode(event->keyval);
    bool command = (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0;
    if (inEntry && ch >= 0x20 && ch != 0x7F && !command) {
        char utf8[8] = {};
        g_unichar_to_utf8(ch, utf8);
        calls().dialogInserted(id, index, utf8, true);
        return TRUE;
    }
    return FALSE;
}

gboolean onDelete(GtkWidget* window, GdkEvent*, gpointer) {
    calls().dialogCloseBox(viewOf(window));
    return TRUE; // the core decides whether the dialog ends
}

// ---- Building ----

GtkWidget* makeStatic(const core::DialogControl& c, GtkWidget** focusPart) {
    GtkWidget* label = gtk_label_new(c.text.c_str());
    float align = (c.style & SS_RIGHT) != 0 ? 1.0f : (c.style & SS_CENTER) != 0 ? 0.5f : 0.0f;
    gtk_label_set_xalign(GTK_LABEL(label), align);
    gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
    gtk_label_set_justify(GTK_LABEL(label), align == 1.0f   ? GTK_JUSTIFY_RIGHT
                                            : align == 0.5f ? GTK_JUSTIFY_CENTER
                                                            : GTK_JUSTIFY_LEFT);
    // A static two lines high or more wraps its text at word breaks.
    if (c.height >= 16) {
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    }
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), label);
    if ((c.style & SS_NOTIFY) != 0) {
        gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(box, "button-press-event", G_CALLBACK(onStaticPress), nullptr);
    }
    *focusPart = label;
    return box;
}

GtkWidget* makeEdit(const core::DialogControl& c) {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), c.text.c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
    gtk_entry_set_has_frame(GTK_ENTRY(entry), (c.style & WS_BORDER) != 0);
    gtk_entry_set_alignment(GTK_ENTRY(entry), (c.style & ES_RIGHT) != 0 ? 1.0f : 0.0f);
    g_signal_connect(entry, "changed", G_CALLBACK(onEntryChanged), nullptr);
    g_signal_connect(entry, "notify::cursor-position", G_CALLBACK(onEntryCursor), nullptr);
    g_signal_connect(entry, "notify::selection-bound", G_CALLBACK(onEntryCursor), nullptr);
    g_signal_connect(entry, "focus-in-event", G_CALLBACK(onFocusIn), nullptr);
    return entry;
}

GtkWidget* makeUpDown(int index, int width, int height) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    for (bool up : {true, false}) {
        GtkWidget* image = gtk_image_new_from_icon_name(
            up ? "pan-up-symbolic" : "pan-down-symbolic", GTK_ICON_SIZE_MENU);
        gtk_image_set_pixel_size(GTK_IMAGE(image), std::max(4, std::min(width, height / 2) - 2));
        GtkWidget* arrow = gtk_button_new();
        gtk_container_add(GTK_CONTAINER(arrow), image);
        gtk_style_context_add_class(gtk_widget_get_style_context(arrow), "zl-arrow");
        gtk_widget_set_can_focus(arrow, FALSE);
        gtk_widget_set_size_request(arrow, width, height / 2);
        tag(arrow, index);
        g_signal_connect(arrow, "clicked", G_CALLBACK(onArrowClicked),
                         up ? GINT_TO_POINTER(1) : nullptr);
        gtk_box_pack_start(GTK_BOX(box), arrow, TRUE, TRUE, 0);
    }
    return box;
}

GtkWidget* makeControl(const core::DialogControl& c, GSList** radioGroup, int width, int height,
                       GtkWidget** focusPart) {
    switch (c.kind) {
    case core::ControlKind::PushButton: {
        GtkWidget* button = gtk_button_new_with_label(c.text.c_str());
        g_signal_connect(button, "clicked", G_CALLBACK(onButtonClicked), nullptr);
        g_signal_connect(button, "focus-in-event", G_CALLBACK(onFocusIn), nullptr);
        *focusPart = button;
        return button;
    }
    case core::ControlKind::RadioButton: {
        GtkWidget* radio = gtk_radio_button_new_with_label(*radioGroup, c.text.c_str());
        *radioGroup = gtk_radio_button_get_group(GTK_RADIO_BUTTON(radio));
        g_signal_connect(radio, "clicked", G_CALLBACK(onButtonClicked), nullptr);
        g_signal_connect(radio, "focus-in-event", G_CALLBACK(onFocusIn), nullptr);
        *focusPart = radio;
        return radio;
    }
    case core::ControlKind::GroupBox: {
        GtkWidget* frame = gtk_frame_new(c.text.c_str());
        *focusPart = frame;
        return frame;
    }
    case core::ControlKind::Static:
        return makeStatic(c, focusPart);
    case core::ControlKind::Edit:
        *focusPart = makeEdit(c);
        return *focusPart;
    case core::ControlKind::UpDown:
        *focusPart = makeUpDown(c.index, width, height);
        return *focusPart;
    }
    return nullptr;
}

void applyColors(View& v, const core::DialogControl& c) {
    size_t i = static_cast<size_t>(c.index);
    GtkWidget* box = v.frames[i];
    GtkWidget* label = v.widgets[i];
    if (v.css[i] != nullptr) {
        gtk_style_context_remove_provider(gtk_widget_get_style_context(box),
                                          GTK_STYLE_PROVIDER(v.css[i]));
        gtk_style_context_remove_provider(gtk_widget_get_style_context(label),
                                          GTK_STYLE_PROVIDER(v.css[i]));
        g_object_unref(v.css[i]);
        v.css[i] = nullptr;
    }
    if (!c.customColors) {
        return;
    }
    std::string css = "* { color: ";
    css += colorCss(c.textColor);
    css += "; background-color: ";
    css += colorCss(c.brushColor);
    css += "; }";
    v.css[i] = gtk_css_provider_new();
    gtk_css_provider_load_from_data(v.css[i], css.c_str(), -1, nullptr);
    for (GtkWidget* w : {box, label}) {
        gtk_style_context_add_provider(gtk_widget_get_style_context(w),
                                       GTK_STYLE_PROVIDER(v.css[i]),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
}

GtkWidget* ownerWindow(core::NativeId owner) {
    auto it = views().find(owner);
    return it != views().end() ? it->second.window : nullptr;
}

// The same wait while a dialog view is up: GLib's default main context runs in it, so GTK's
// sources are dispatched, and one that ran ends the wait too (it may have given the core
// something to do). Our descriptors go into the context's own poll rather than into sources of
// their own, so nothing is created or destroyed per wait. False, without waiting, when another
// thread runs the context.
bool blockInMainContext(int displayFd, int timeoutMs, int wakeFd) {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
        return false;
    }
    // Kept between waits: it grows only when GLib has more descriptors than ever before.
    static std::vector<GPollFD> fds(16);
    const uint64_t deadline =
        timeoutMs >= 0 ? calls().monotonicMs() + static_cast<uint64_t>(timeoutMs) : 0;
    for (;;) {
        nfds_t ours = 0;
        for (const int fd : {displayFd, wakeFd}) {
            if (fd >= 0) {
                fds[ours++] = GPollFD{fd, static_cast<gushort>(G_IO_IN | G_IO_HUP | G_IO_ERR), 0};
            }
        }
        gint priority = 0;
        g_main_context_prepare(context, &priority);
        gint glibTimeout = -1;
        gint theirs = 0;
        for (;;) {
            const gint room = static_cast<gint>(fds.size() - ours);
            theirs = g_main_context_query(context, priority, &glibTimeout, fds.data() + ours, room);
            if (theirs <= room) {
                break;
            }
            fds.resize(ours + static_cast<size_t>(theirs));
        }
        int wait = glibTimeout;
        if (timeoutMs >= 0) {
            const uint64_t now = calls().monotonicMs();
            const int left = now >= deadline ? 0 : static_cast<int>(deadline - now);
            wait = wait < 0 ? left : std::min(wait, left);
        }
        g_poll(fds.data(), static_cast<guint>(ours) + static_cast<guint>(theirs), wait);
        bool ready = false;
        for (nfds_t i = 0; i < ours; ++i) {
            ready = ready || fds[i].revents != 0;
        }
        bool dispatched = false;
        if (g_main_context_check(context, priority, fds.data() + ours, theirs)) {
            g_main_context_dispatch(context);
            dispatched = true;
        }
        // An iteration with nothing to do for anyone was a wake-up of GLib's own.
        if (ready || dispatched || (timeoutMs >= 0 && calls().monotonicMs() >= deadline) ||
            (ours == 0 && timeoutMs < 0)) {
            break;
        }
    }
    g_main_context_release(context);
    return true;
}

} // namespace

bool measureDialogText(const char* text, int* width, int* height) {
    if (!gtkReady()) {
        return false;
    }
    PangoLayout* layout = gtk_widget_create_pango_layout(sample().label, text);
    pango_layout_get_pixel_size(layout, width, height);
    g_object_unref(layout);
    return true;
}

bool themeColors(core::ThemeColors* colors) {
    if (!gtkReady()) {
        return false;
    }
    const Sample& s = sample();
    colors->dialogBackground =
        styleColor(s.window, GTK_STYLE_PROPERTY_BACKGROUND_COLOR, GTK_STATE_FLAG_NORMAL);
    colors->dialogText = styleColor(s.label, GTK_STYLE_PROPERTY_COLOR, GTK_STATE_FLAG_NORMAL);
    colors->fieldBackground =
        styleColor(s.entry, GTK_STYLE_PROPERTY_BACKGROUND_COLOR, GTK_STATE_FLAG_NORMAL);
    colors->fieldText = styleColor(s.entry, GTK_STYLE_PROPERTY_COLOR, GTK_STATE_FLAG_NORMAL);
    colors->disabledText =
        styleColor(s.label, GTK_STYLE_PROPERTY_COLOR, GTK_STATE_FLAG_INSENSITIVE);
    return true;
}

core::NativeId createDialogView(const core::DialogModel& d) {
    if (!gtkReady() || d.source == nullptr) {
        return 0;
    }
    View v;
    v.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(v.window);
    gtk_window_set_title(window, d.source->caption.c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_modal(window, TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(v.window), "zl-dialog");
    GtkWidget* parent = ownerWindow(d.ownerView);
    if (parent != nullptr) {
        gtk_window_set_transient_for(window, GTK_WINDOW(parent));
    }
    gtk_window_set_position(window,
                            parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, d.clientWidth, d.clientHeight);
    gtk_container_add(GTK_CONTAINER(v.window), fixed);

    GSList* radioGroup = nullptr;
    std::vector<GtkWidget*> holders; // per control index
    for (const core::DialogControl& c : d.controls) {
        int width = std::max(1, static_cast<int>(c.pixels.right - c.pixels.left));
        int height = std::max(1, static_cast<int>(c.pixels.bottom - c.pixels.top));
        GtkWidget* focusPart = nullptr;
        GtkWidget* widget = makeControl(c, &radioGroup, width, height, &focusPart);
        tag(widget, c.index);
        tag(focusPart, c.index);
        gtk_widget_set_size_request(widget, width, height);
        // The holder paints the dialog's own background, as the window would behind the control.
        GtkWidget* holder = gtk_event_box_new();
        gtk_style_context_add_class(gtk_widget_get_style_context(holder),
                                    GTK_STYLE_CLASS_BACKGROUND);
        gtk_container_add(GTK_CONTAINER(holder), widget);
        gtk_fixed_put(GTK_FIXED(fixed), holder, c.pixels.left, c.pixels.top);
        holders.push_back(holder);
        v.frames.push_back(widget);
        v.widgets.push_back(focusPart);
        v.css.push_back(nullptr);
    }
    // GTK keeps one radio button of a group active; this one stands for "none checked".
    v.hiddenRadio = gtk_radio_button_new(radioGroup);
    gtk_widget_set_no_show_all(v.hiddenRadio, TRUE);
    gtk_fixed_put(GTK_FIXED(fixed), v.hiddenRadio, 0, 0);
    {
        Mute mute;
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.hiddenRadio), TRUE);
    }
    g_signal_connect(v.window, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
    g_signal_connect(v.window, "delete-event", G_CALLBACK(onDelete), nullptr);
    gtk_widget_realize(v.window);
    for (const core::DialogControl& c : d.controls) {
        markNative(holders[static_cast<size_t>(c.index)], c);
    }
    GdkWindow* native = gtk_widget_get_window(v.window);
    const bool x11 = onX11();
    const core::NativeId id = x11 ? static_cast<core::NativeId>(gdk_x11_window_get_xid(native))
                                  : (chosen().newId != nullptr ? chosen().newId() : 0);
    if (id == 0) {
        gtk_widget_destroy(v.window);
        return 0;
    }
    if (x11 && parent == nullptr && d.ownerView != 0) {
        // A window of this process's layer or of another process: the dialog stays above it.
        GdkWindow* foreign =
            gdk_x11_window_foreign_new_for_display(gdk_display_get_default(), d.ownerView);
        if (foreign != nullptr) {
            gdk_window_set_transient_for(native, foreign);
            g_object_unref(foreign);
        }
    }
    g_object_set_data(G_OBJECT(v.window), "zl-view", GUINT_TO_POINTER(id));
    views()[id] = v;
    return id;
}

void showDialogView(core::NativeId id) {
    auto it = views().find(id);
    if (it == views().end()) {
        return;
    }
    Mute mute;
    gtk_widget_show_all(it->second.window);
    gtk_window_present(GTK_WINDOW(it->second.window));
}

void destroyDialogView(core::NativeId id) {
    auto it = views().find(id);
    if (it == views().end()) {
        return;
    }
    Mute mute;
    for (GtkCssProvider* css : it->second.css) {
        if (css != nullptr) {
            g_object_unref(css);
        }
    }
    gtk_widget_destroy(it->second.window);
    views().erase(it);
    gdk_display_flush(gdk_display_get_default());
}

void updateDialogControl(core::NativeId id, const core::DialogControl& c) {
    auto it = views().find(id);
    if (it == views().end() || c.index >= static_cast<int>(it->second.widgets.size())) {
        return;
    }
    View& v = it->second;
    GtkWidget* w = v.widgets[static_cast<size_t>(c.index)];
    Mute mute;
    switch (c.kind) {
    case core::ControlKind::Edit:
        if (c.text != gtk_entry_get_text(GTK_ENTRY(w))) {
            gtk_entry_set_text(GTK_ENTRY(w), c.text.c_str());
        }
        v.pendingText.erase(c.index);
        gtk_editable_select_region(GTK_EDITABLE(w), toChars(c.text, c.selStart),
                                   toChars(c.text, c.selEnd));
        break;
    case core::ControlKind::RadioButton:
        if (c.checked) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), TRUE);
        } else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w))) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(v.hiddenRadio), TRUE);
        }
        gtk_button_set_label(GTK_BUTTON(w), c.text.c_str());
        break;
    case core::ControlKind::PushButton:
        gtk_button_set_label(GTK_BUTTON(w), c.text.c_str());
        break;
    case core::ControlKind::GroupBox:
        gtk_frame_set_label(GTK_FRAME(w), c.text.c_str());
        break;
    case core::ControlKind::Static:
        gtk_label_set_text(GTK_LABEL(w), c.text.c_str());
        applyColors(v, c);
        break;
    case core::ControlKind::UpDown:
        break;
    }
}

void focusDialogControl(core::NativeId id, int index) {
    auto it = views().find(id);
    if (it == views().end() || index < 0 || index >= static_cast<int>(it->second.widgets.size())) {
        return;
    }
    GtkWidget* w = it->second.widgets[static_cast<size_t>(index)];
    if (gtk_widget_get_can_focus(w)) {
        Mute mute;
        gtk_widget_grab_focus(w);
    }
}

bool dialogViewsOpen() {
    return !views().empty();
}

void afterDialogWait(core::NativeId id) {
    auto it = views().find(id);
    if (it != views().end()) {
        reportPendingText(id, it->second);
    }
}

} // namespace gtkview

extern "C" __attribute__((visibility("default"))) const gtkview::ViewCalls*
zephyls_gtk_views(const gtkview::CoreCalls* core, const gtkview::Setup* setup) {
    using namespace gtkview;
    static const ViewCalls views = {measureDialogText,  themeColors,       createDialogView,
                                    showDialogView,     destroyDialogView, updateDialogControl,
                                    focusDialogControl, afterDialogWait,   dialogViewsOpen,
                                    blockInMainContext};
    coreCalls() = core;
    setupOf() = setup;
    return &views;
}
