/* The floor of the memory and reading benchmarks (scripts/bench_memory.py,
 * scripts/bench_reading.py): a plain GTK 3 window of the main window's size
 * holding one WebKitGTK web view with a small page, and nothing else. Prints
 * "[plain] loaded" once the page has loaded, so the benchmark measures both
 * programs from the same point, and then, measured as the application's
 * start-up probe does (two animation frames after the page shows), the
 * wall-clock time of its first paint: "[plain] first-paint-epoch-ms=N".
 * Before that it prints the same clock at each step of its start, so that each
 * step of the application's start-up has a floor beside it:
 * "[plain] <step>-epoch-ms=N" for main (entered), gtk (initialised), view (web
 * view created), load (load started), shown (window shown) and page-request
 * (the page's own clock origin: when the web process began the navigation).
 *
 * Like for like with the application: without a GPU render node it turns the
 * web view's hardware acceleration off, as the application does, so both
 * paint in the same mode. With --script the page runs a small script (it
 * builds a short list and answers clicks), since any page that runs script
 * starts the JavaScript engine's heap, compiler threads and code, which a
 * page of plain markup never does.
 *
 * Usage: bench_plain_webview [--script] [width height] */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static const char* kPlainPage = "<!doctype html><html><body><p>Hello</p></body></html>";

static const char* kScriptPage =
    "<!doctype html><html><body><p id=\"hello\">Hello</p><ul id=\"list\"></ul>"
    "<script>"
    "const list = document.getElementById('list');"
    "for (let i = 0; i < 20; i++) {"
    "  const li = document.createElement('li');"
    "  li.textContent = 'Item ' + (i + 1);"
    "  list.appendChild(li);"
    "}"
    "let clicks = 0;"
    "document.addEventListener('click', () => {"
    "  document.getElementById('hello').textContent = 'Clicked ' + (++clicks);"
    "});"
    "</script></body></html>";

/* The application's test: a DRM render node this process may open. */
static gboolean gpu_render_node_available(void) {
  GDir* dir = g_dir_open("/dev/dri", 0, NULL);
  if (!dir) return FALSE;
  gboolean found = FALSE;
  const char* name;
  while (!found && (name = g_dir_read_name(dir))) {
    if (g_str_has_prefix(name, "renderD")) {
      char* path = g_build_filename("/dev/dri", name, NULL);
      found = access(path, R_OK | W_OK) == 0;
      g_free(path);
    }
  }
  g_dir_close(dir);
  return found;
}

/* The wall clock in ms since the epoch, as the application's probe prints it. */
static void mark(const char* step) {
  fprintf(stderr, "[plain] %s-epoch-ms=%lld\n", step, (long long)(g_get_real_time() / 1000));
  fflush(stderr);
}

static const char* kPaintScript =
    "return await new Promise(resolve =>"
    " requestAnimationFrame(() => requestAnimationFrame(() =>"
    " resolve(JSON.stringify([Date.now(), performance.timeOrigin])))));";

static void on_paint(GObject* src, GAsyncResult* res, gpointer data) {
  (void)data;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, NULL);
  if (v) {
    char* text = jsc_value_to_string(v);
    double painted = 0, origin = 0;
    if (text && sscanf(text, "[%lf,%lf]", &painted, &origin) == 2) {
      fprintf(stderr, "[plain] page-request-epoch-ms=%.0f\n", origin);
      fprintf(stderr, "[plain] first-paint-epoch-ms=%.0f\n", painted);
      fflush(stderr);
    }
    g_free(text);
    g_object_unref(v);
  }
}

static void on_load(WebKitWebView* view, WebKitLoadEvent ev, gpointer data) {
  (void)data;
  if (ev == WEBKIT_LOAD_FINISHED) {
    fprintf(stderr, "[plain] loaded\n");
    fflush(stderr);
    webkit_web_view_call_async_javascript_function(view, kPaintScript, -1, NULL, NULL, NULL, NULL, on_paint, NULL);
  }
}

int main(int argc, char** argv) {
  mark("main");
  gboolean script = FALSE;
  if (argc > 1 && strcmp(argv[1], "--script") == 0) {
    script = TRUE;
    argv[1] = argv[0];
    argv++;
    argc--;
  }
  int width = argc > 2 ? atoi(argv[1]) : 1440;
  int height = argc > 2 ? atoi(argv[2]) : 900;
  gtk_init(&argc, &argv);
  mark("gtk");
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), width, height);
  gtk_window_set_title(GTK_WINDOW(win), "plain");
  GtkWidget* view = webkit_web_view_new();
  if (!gpu_render_node_available())
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  mark("view");
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load), NULL);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), script ? kScriptPage : kPlainPage, "about:blank");
  mark("load");
  gtk_widget_show_all(win);
  mark("shown");
  gtk_main();
  return 0;
}
