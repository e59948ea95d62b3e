// The reference: a bare GTK 3 + WebKitGTK program showing the benchmark page in one window. The
// page reports its first paint by changing the title; the program then creates the marker file
// named by its only argument.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

#include "page.hpp"

static const char* g_marker = nullptr;

static void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* t = webkit_web_view_get_title(view);
  if (g_marker && t && std::string(t) == "painted") {
    if (FILE* f = std::fopen(g_marker, "w")) std::fclose(f);
    g_marker = nullptr;
  }
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  g_marker = argc > 1 ? argv[1] : nullptr;
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1232, 692);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  std::string page =
      std::string(kBenchPageHead) + "function painted() { document.title = 'painted'; }" + kBenchPageTail;
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
}
