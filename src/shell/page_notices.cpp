/*
 * Builds a box holding a warning bar above a stack, and the stack shows either the view or a
 * notice with a button. The show methods only switch visibility, set a flag and queue a redraw;
 * the draw handlers then write the matching test event and clear the flag. Handlers and methods
 * share one heap-allocated state, whose address the signals carry. Pressing the button runs the
 * caller's reload function.
 */
#include "shell/page_notices.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/plugin.h"

namespace tarnelo::shell {

// Plain pointers that own nothing: once packed, each widget is held by its parent, and the
// outermost box by whatever container receives it.
struct PageNotices::Widgets {
    GtkWidget* box = nullptr;  // the bar above the stack
    GtkWidget* bar = nullptr;
    GtkWidget* stack = nullptr;  // the view, or the notice in its place
    GtkWidget* view = nullptr;
    GtkWidget* notice = nullptr;
    GtkWidget* button = nullptr;
    std::function<void()> reload;
    // The next drawing of the bar tells a test run that it shows, and the
    // next drawing of the button where it is.
    bool report_bar = false;
    // Set by show_stopped and cleared by the next draw, so later repaints add no second event.
    bool report_button = false;
};

namespace {

constexpr const char* page_child = "page";
constexpr const char* notice_child = "stopped";

// The list takes over each inserted attribute and the label keeps its own reference to the list,
// so only the list is released here.
GtkWidget* label(const char* text, double scale, bool bold) {
    GtkWidget* l = gtk_label_new(text);
    gtk_label_set_line_wrap(GTK_LABEL(l), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(l), 40);
    gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_scale_new(scale));
    if (bold) pango_attr_list_insert(attributes, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(l), attributes);
    pango_attr_list_unref(attributes);
    return l;
}

// Where `button` is on the screen, for a test run's pointer.
void record_button_place(GtkWidget* button) {
    int x = 0;
    int y = 0;
    GtkWidget* top = gtk_widget_get_toplevel(button);
    gtk_widget_translate_coordinates(button, top, 0, 0, &x, &y);
    int origin_x = 0;
    int origin_y = 0;
    // Without a realized top-level window the origin stays 0, 0. The middle of the button is
    // recorded: origin 100, offset 200 and width 120 give x = 360.
    if (GdkWindow* window = gtk_widget_get_window(top)) gdk_window_get_origin(window, &origin_x, &origin_y);
    GtkAllocation a;
    gtk_widget_get_allocation(button, &a);
    record_window_event(json::Value(json::Object{
        {"event", json::Value("notice-shown")},
        {"x", json::Value(origin_x + x + a.width / 2)},
        {"y", json::Value(origin_y + y + a.height / 2)},
    }));
}

}  // namespace

// `view` must have no parent yet, as the stack adopts it, and `reload` must not be empty, since
// calling an empty std::function throws.
PageNotices::PageNotices(GtkWidget* view, std::function<void()> reload) : w_(std::make_unique<Widgets>()) {
    Widgets& w = *w_;
    w.view = view;
    w.reload = std::move(reload);

    w.bar = gtk_info_bar_new();
    gtk_info_bar_set_message_type(GTK_INFO_BAR(w.bar), GTK_MESSAGE_WARNING);
    gtk_info_bar_set_show_close_button(GTK_INFO_BAR(w.bar), TRUE);
    GtkWidget* bar_text = gtk_label_new(reloaded_text);
    gtk_label_set_line_wrap(GTK_LABEL(bar_text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(bar_text), 0);
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(w.bar))), bar_text);
    // Runs after the bar's own drawing; returning FALSE lets the drawing signal carry on.
    g_signal_connect_after(w.bar, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                               auto& widgets = *static_cast<Widgets*>(data);
                               if (widgets.report_bar) {
                                   record_window_event(json::Value(json::Object{{"event", json::Value("bar-shown")},
                                                                                {"text", json::Value(reloaded_text)}}));
                               }
                               widgets.report_bar = false;
                               return FALSE;
                           }),
                           &w);
    // The close button only emits this signal, so the bar has to be hidden here.
    g_signal_connect(w.bar, "response", G_CALLBACK(+[](GtkInfoBar* bar, gint, gpointer) {
                         gtk_widget_hide(GTK_WIDGET(bar));
                         record_window_event(json::Value(json::Object{{"event", json::Value("bar-closed")}}));
                     }),
                     nullptr);

    w.notice = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
    gtk_widget_set_halign(w.notice, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(w.notice, GTK_ALIGN_CENTER);
    gtk_box_pack_start(GTK_BOX(w.notice), label(stopped_title, 1.4, true), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(w.notice), label(stopped_text, 1.0, false), FALSE, FALSE, 0);
    w.button = gtk_button_new_with_label(reload_button_text);
    gtk_widget_set_halign(w.button, GTK_ALIGN_CENTER);
    gtk_style_context_add_class(gtk_widget_get_style_context(w.button), GTK_STYLE_CLASS_SUGGESTED_ACTION);
    gtk_box_pack_start(GTK_BOX(w.notice), w.button, FALSE, FALSE, 6);
    g_signal_connect(w.button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                         auto& widgets = *static_cast<Widgets*>(data);
                         record_window_event(json::Value(json::Object{{"event", json::Value("reload-asked")}}));
                         // The stack isn't switched here: the notice stays up until show_page or
                         // show_reloaded is called.
                         widgets.reload();
                     }),
                     &w);
    // The place is taken while drawing because the button has its final allocation only after
    // layout.
    g_signal_connect_after(w.button, "draw", G_CALLBACK(+[](GtkWidget* button, cairo_t*, gpointer data) -> gboolean {
                               auto& widgets = *static_cast<Widgets*>(data);
                               if (widgets.report_button) record_button_place(button);
                               widgets.report_button = false;
                               return FALSE;
                           }),
                           &w);

    w.stack = gtk_stack_new();
    gtk_stack_set_transition_type(GTK_STACK(w.stack), GTK_STACK_TRANSITION_TYPE_NONE);
    gtk_stack_add_named(GTK_STACK(w.stack), view, page_child);
    gtk_stack_add_named(GTK_STACK(w.stack), w.notice, notice_child);
    gtk_widget_set_vexpand(w.stack, TRUE);

    w.box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(w.box), w.bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(w.box), w.stack, TRUE, TRUE, 0);
    // Shown only when there is something to say.
    gtk_widget_show_all(w.bar);
    // show_all has made the bar's children visible, so a plain show later brings it back whole.
    // The no-show-all mark keeps the call on the box, or a later one on the window, from revealing
    // it.
    gtk_widget_hide(w.bar);
    gtk_widget_set_no_show_all(w.bar, TRUE);
    gtk_widget_show_all(w.box);
    // A stack child can be selected only once it is visible, hence after show_all.
    gtk_stack_set_visible_child_name(GTK_STACK(w.stack), page_child);
}

PageNotices::~PageNotices() = default;

GtkWidget* PageNotices::content() const { return w_->box; }

void PageNotices::show_reloaded() {
    // Leaves the notice if it is up and gives the view the focus; it also hides the bar, so the
    // bar is shown afterwards.
    show_page();
    gtk_widget_show(w_->bar);
    w_->report_bar = true;
    gtk_widget_queue_draw(w_->bar);
}

void PageNotices::show_stopped() {
    gtk_widget_hide(w_->bar);
    gtk_stack_set_visible_child_name(GTK_STACK(w_->stack), notice_child);
    // Set before control returns to the main loop, where the queued drawing happens.
    w_->report_button = true;
    gtk_widget_queue_draw(w_->button);
    // Comes after the stack switch, so the focus goes to a button on display and the keyboard can
    // press it.
    gtk_widget_grab_focus(w_->button);
}

void PageNotices::show_page() {
    gtk_widget_hide(w_->bar);
    gtk_stack_set_visible_child_name(GTK_STACK(w_->stack), page_child);
    gtk_widget_grab_focus(w_->view);
}

// The file is opened and closed for each event, so every line is flushed before the call returns.
// An empty path counts as unset, and a failed open leaves a stream that ignores the write.
void record_window_event(const json::Value& event) {
    if (!automation_mode()) return;
    const char* path = std::getenv("TARNELO_TEST_WINDOW_EVENTS");
    if (path == nullptr || *path == '\0') return;
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << json::to_string(event) << '\n';
}

}  // namespace tarnelo::shell
