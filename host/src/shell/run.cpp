// The start function: plugins, the window-event listener, the setup hook and
// the command handler are fixed parts of the shell below; what varies is the
// built-in context (made on a thread of its own with an 8 MiB stack, as the
// embedded tables are large) and the options of the command line.
#include <glib-unix.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/commands/compose_closed.hpp"
#include "app/startup.hpp"
#include "base/core/log.hpp"
#include "platform/folders.hpp"
#include "send/cut_off_saves.hpp"
#include "shell/embedded.hpp"
#include "shell/plugin_table.hpp"
#include "shell/shell.hpp"
#include "shell/single_instance.hpp"
#include "state/app_state.hpp"

namespace qv::shell {

namespace {

// When start-up's freed memory is handed back (see below): after the main
// page has loaded and answered its first requests.
constexpr guint kTrimAfterStartSeconds = 5;

struct ContextJob {
  Expected<ApplicationContext, std::string> result = unexpected(std::string("not built"));
};

void* generate_context(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  job->result = make_context(embedded::app_json(), embedded::capabilities_json(), embedded::interface_files());
  return nullptr;
}

// The web engine's processes start from this process's environment. glibc
// hands memory at the top of its main heap back to the system only above a
// trim threshold, and that threshold follows the largest block freed so far:
// once a web process has freed a few large buffers (decoded images, the
// parsed bundle), several MiB of freed heap stay with it for good. A fixed
// threshold (glibc's own default value, set explicitly, which turns the
// adjustment off) lets that memory go back. A setting already in the
// environment stays as it is. Set before any thread starts: setenv is not
// safe beside other threads' getenv.
void tune_web_process_allocator() {
  const char* tunables = g_getenv("GLIBC_TUNABLES");
  std::string value = tunables ? tunables : "";
  if (value.find("glibc.malloc.trim_threshold=") != std::string::npos) return;
  value += (value.empty() ? "" : ":") + std::string("glibc.malloc.trim_threshold=131072");
  setenv("GLIBC_TUNABLES", value.c_str(), 1);
}

// The script engine's optimising tier (DFG) compiles the page's hot
// functions a second time on worker threads and keeps both codes: about
// 3.5 MiB of the web process and processor time during start-up, for no
// gain a user sees in an interface whose scripts run in short bursts (the
// list scrolls and renders as fast with the baseline tiers). The baseline
// compiles left are small and run on the page's own thread: the compiler
// thread's allocation caches cost another 1.2 MiB. A value already in the
// environment stays as it is.
void tune_web_process_script_engine() {
  for (const char* name : {"JSC_useDFGJIT", "JSC_useConcurrentJIT"})
    if (!g_getenv(name)) setenv(name, "false", 1);
}

// Without a GPU the views paint without compositing (shell.cpp), so the
// engine's DMA-BUF renderer, which hands composited frames from the web
// process to this one, is never used; set up all the same, it costs this
// process about 1.2 MiB and the graphics libraries it maps. A value already
// in the environment stays as it is.
void skip_unused_renderer() {
  if (!g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER") && !gpu_render_node_available())
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);
}

[[noreturn]] void stop(const std::string& message) {
  log::line(message);
  std::exit(1);
}

}  // namespace

void startup_mark(const char* what) {
  static const bool on = g_getenv("QUORVANE_STARTUP_PROBE") != nullptr;
  if (!on) return;
  log::line("[startup] {}-epoch-ms={}", what, g_get_real_time() / 1000);
}

int run(int argc, char** argv) {
  startup_mark("main");
  // Options of the command line. Automation (WebKitWebDriver) only when asked.
  Options opts;
  std::vector<char*> gtk_args;
  for (int i = 0; i < argc; ++i) {
    opts.argv.emplace_back(argv[i]);
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0)
      opts.automation = true;
    else
      gtk_args.push_back(argv[i]);
  }
  int gtk_argc = int(gtk_args.size());
  gtk_args.push_back(nullptr);
  char** gtk_argv = gtk_args.data();
  // A closed pipe ends a write with an error, never the process.
  signal(SIGPIPE, SIG_IGN);
  tune_web_process_allocator();
  tune_web_process_script_engine();
  skip_unused_renderer();

  // One running copy per profile; a later start hands over to it. After the
  // environment is set (the bus connection starts a thread), before
  // anything of the app is built.
  if (auto config = platform::config_dir()) {
    switch (platform::claim_profile(*config, present_main_window)) {
      case platform::ProfileClaim::Serving:
        break;
      case platform::ProfileClaim::HandedOver:
        return 0;
      case platform::ProfileClaim::Busy:
        log::line("Quorvane is already running with this profile, and it did not answer.");
        return 1;
    }
  }

  // The plugins (opener, notifications, dialogs, updater, process), the
  // window-event listener, the setup hook and the command handler are the
  // shell's own (plugins.cpp, shell.cpp); nothing to register at run time.

  // The built-in context on a thread with an 8 MiB stack.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, generate_context, &job); rc != 0)
    stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.result) {
    log::line("the generated context failed during creation: {}", job.result.error());
    std::exit(101);
  }
  auto ctx = std::make_shared<const ApplicationContext>(std::move(job.result).value());
  startup_mark("context");

  // Build the application.
  g_set_prgname(ctx->package_name.c_str());
  g_set_application_name(ctx->product_name.c_str());
  // X11 first (XWayland under Wayland): window positions, which the compose
  // cascade needs, are not available to Wayland clients.
  if (!g_getenv("GDK_BACKEND")) gdk_set_allowed_backends("x11,*");
  GError* err = nullptr;
  if (!gtk_init_with_args(&gtk_argc, &gtk_argv, nullptr, nullptr, nullptr, &err)) {
    std::string why = err ? err->message : "cannot open the display";
    g_clear_error(&err);
    stop("error while building Quorvane: " + why);
  }
  startup_mark("gtk");
  // The default window icon; a broken image leaves the windows without one.
  // Named as PNG: a loader left to guess asks every image module for its
  // types, which reads the system's whole MIME database into memory.
  if (GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr)) {
    auto png = embedded::window_icon_png();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
    }
    g_object_unref(loader);
  }
  auto shell = std::make_unique<Shell>(ctx, std::move(opts));
  // A session's logout (SIGTERM, SIGHUP) and Ctrl+C in a terminal (SIGINT)
  // end the app as its menu does: every compose window settles first.
  // GLib hears them on the main loop, where the quit runs.
  for (int sig : {SIGTERM, SIGHUP, SIGINT})
    g_unix_signal_add(
        sig,
        [](gpointer p) -> gboolean {
          static_cast<Shell*>(p)->request_quit();
          return G_SOURCE_CONTINUE;
        },
        shell.get());

  // The event loop; once it runs, the setup step, before anything else.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer p) -> gboolean {
        auto* s = static_cast<Shell*>(p);
        startup_mark("loop");
        if (auto r = setup_app(*s); !r) stop(setup_stop_message(r.error()));
        startup_mark("setup");
        commands::finish_cut_off_saves(*s->handle());
        commands::file_waiting_sent_copies(*s->handle());
        // The page's first answers are prepared while its web process starts.
        auto app = s->handle();
        app->runtime().spawn([app] { return prepare_first_screen(app); });
        // Start-up frees much of what it allocated (the configuration's parse
        // trees, the context thread's arena, the first page's bridge traffic),
        // but glibc keeps freed pages of its heaps for reuse; once the first
        // burst is over they go back to the system, with any answer read
        // ahead that the page never asked for.
        g_timeout_add_seconds(
            kTrimAfterStartSeconds,
            [](gpointer p) -> gboolean {
              if (auto state = static_cast<Shell*>(p)->handle()->state<AppState>()) state->prepared.clear();
              malloc_trim(0);
              return G_SOURCE_REMOVE;
            },
            s);
        return G_SOURCE_REMOVE;
      },
      shell.get(), nullptr);
  gtk_main();
  // Running tasks and watchers are not waited for: a draft save the end
  // cuts off is finished at the next start.
  send::keep_cut_off(*shell->handle());
  std::fflush(nullptr);
  if (const auto& exe = shell->restart_target()) {
    platform::release_profile();
    plugin::restart_from(*exe, shell->options());
  }
  std::_Exit(0);
}

}  // namespace qv::shell
