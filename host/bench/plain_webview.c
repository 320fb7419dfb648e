/* The floor of the memory and reading benchmarks (scripts/bench_memory.py,
 * scripts/bench_reading.py): a plain GTK 3 window of the main window's size
 * holding one WebKitGTK web view with a small page, and nothing else. Prints
 * "[plain] loaded" once the page has loaded, so the benchmark measures both
 * programs from the same point, and then, measured as the application's
 * start-up probe does (two animation frames after the page shows), the
 * wall-clock time of its first paint: "[plain] first-paint-epoch-ms=N".
 * Usage: bench_plain_webview [width height] */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char *kPaintScript =
    "return await new Promise(resolve =>"
    " requestAnimationFrame(() => requestAnimationFrame(() => resolve(Date.now()))));";

static void on_paint(GObject *src, GAsyncResult *res, gpointer data) {
  (void)data;
  JSCValue *v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, NULL);
  if (v) {
    fprintf(stderr, "[plain] first-paint-epoch-ms=%.0f\n", jsc_value_to_double(v));
    fflush(stderr);
    g_object_unref(v);
  }
}

static void on_load(WebKitWebView *view, WebKitLoadEvent ev, gpointer data) {
  (void)data;
  if (ev == WEBKIT_LOAD_FINISHED) {
    fprintf(stderr, "[plain] loaded\n");
    fflush(stderr);
    webkit_web_view_call_async_javascript_function(view, kPaintScript, -1, NULL, NULL, NULL, NULL, on_paint, NULL);
  }
}

int main(int argc, char **argv) {
  int width = argc > 2 ? atoi(argv[1]) : 1440;
  int height = argc > 2 ? atoi(argv[2]) : 900;
  gtk_init(&argc, &argv);
  GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), width, height);
  gtk_window_set_title(GTK_WINDOW(win), "plain");
  GtkWidget *view = webkit_web_view_new();
  /* The same hardware-acceleration choice as the application makes from the
   * environment (WEBKIT_DISABLE_COMPOSITING_MODE) is left to WebKit here. */
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                            "<!doctype html><html><body><p>Hello</p></body></html>", "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
