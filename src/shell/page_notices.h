// What the window tells the teacher when its page's web process ended: a bar
// above the page loaded again, or, once the page ended too often, a notice in
// place of the page with a button to load it again. These are GTK widgets,
// not the page, as the page's process is what failed.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "json/json.h"

namespace tarnelo::shell {

inline constexpr const char* reloaded_text = "页面意外停止，已重新载入。刚才未保存的内容需要重新填写。";
inline constexpr const char* stopped_title = "页面多次意外停止";
inline constexpr const char* stopped_text =
    "一分钟内停止了三次，已不再自动重新载入。\n如果再次停止，请关闭程序后重新打开。";
inline constexpr const char* reload_button_text = "重新载入页面";

class PageNotices {
public:
    // Builds the window's content around `view` (the bar, and in its place
    // the view or the notice); `reload` runs when the teacher presses the
    // notice's button. Shows the view without the bar. The widgets belong to
    // the window once content() is put into it: this object is to be
    // destroyed no later than the window.
    PageNotices(GtkWidget* view, std::function<void()> reload);
    ~PageNotices();
    PageNotices(const PageNotices&) = delete;
    PageNotices& operator=(const PageNotices&) = delete;

    // The widget to put into the window; GTK owns it once it is there.
    GtkWidget* content() const;

    // The page, with the bar above it saying that it was loaded again.
    void show_reloaded();
    // The notice in place of the page; the button takes the focus.
    void show_stopped();
    // The page alone.
    void show_page();

private:
    struct Widgets;
    std::unique_ptr<Widgets> w_;
};

// In an automated test run with TARNELO_TEST_WINDOW_EVENTS set, appends
// `event` as one line of compact JSON to the file it names; does nothing
// otherwise (and says nothing when the file cannot be written).
void record_window_event(const json::Value& event);

}  // namespace tarnelo::shell
