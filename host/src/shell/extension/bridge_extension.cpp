// The bridge's web extension, loaded by the engine into every web process of
// the application's web context. It hands large answers from the host to the
// page: the host writes the answer's JSON text into a region of shared memory
// (app/bridge_region.hpp) and sends a short message naming the call and where
// the text lies; this makes the page's string from the region directly and
// gives it to the bridge script's receiver, which parses it with JSON.parse.
// No script is compiled for it, and the message between the processes stays
// small enough to travel inline. It also hands the heap that a page's
// start-up freed back to the system once the page has settled.
//
// Everything here runs on the web process's main thread, the page's own.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge_region.hpp"

namespace {

// The origins of the application's own page (the host's list): answers go to
// no other page, whatever the host was told.
std::vector<std::string>& own_origins() {
  static std::vector<std::string> list;
  return list;
}

bool is_own_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  for (const auto& origin : own_origins()) {
    if (u == origin) return true;
    if (u.size() > origin.size() && u.compare(0, origin.size(), origin) == 0 &&
        (origin.back() == '/' || u[origin.size()] == '/'))
      return true;
  }
  return false;
}

// One page's mapping of its window's region.
struct Region {
  void* base = nullptr;
  size_t size = 0;  // header and ring
  ~Region() {
    if (base) munmap(base, size);
  }
  qv::BridgeRegionHeader* header() const { return static_cast<qv::BridgeRegionHeader*>(base); }
  const char* ring() const { return static_cast<const char*>(base) + sizeof(qv::BridgeRegionHeader); }
  size_t capacity() const { return size - sizeof(qv::BridgeRegionHeader); }
};

constexpr const char* kRegionKey = "quorvane-bridge-region";

Region* page_region(WebKitWebPage* page) { return static_cast<Region*>(g_object_get_data(G_OBJECT(page), kRegionKey)); }

// Maps the region whose descriptor came with `message`, in place of the one
// the page had: every answer in the older one was read before this message
// (the host's messages arrive in order).
void take_region(WebKitWebPage* page, WebKitUserMessage* message) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || g_unix_fd_list_get_length(fds) != 1) return;
  int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate of our own
  if (fd < 0) return;
  struct stat st {};
  void* base = MAP_FAILED;
  if (fstat(fd, &st) == 0 && size_t(st.st_size) > sizeof(qv::BridgeRegionHeader) &&
      size_t(st.st_size) <= qv::kBridgeRegionMax)
    base = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  close(fd);
  // (Populated at once: a page first touched while an answer is read costs
  // a fault on the page's thread, and a busy web process makes those slow.)
  g_object_set_data(G_OBJECT(page), kRegionKey, nullptr);  // unmaps the older one
  if (base == MAP_FAILED) return;
  auto* region = new Region{base, size_t(st.st_size)};
  g_object_set_data_full(G_OBJECT(page), kRegionKey, region, [](gpointer p) { delete static_cast<Region*>(p); });
}

// Hands `text` (a JSON string value) to the bridge script as the answer of
// `call`: __QUORVANE__.part([call, text, 1, 1]), the form of a single last
// chunk, marked as coming from outside the page's tasks.
void deliver(JSCContext* js, const char* call, JSCValue* text) {
  JSCValue* bridge = jsc_context_get_value(js, "__QUORVANE__");
  if (bridge && jsc_value_is_object(bridge)) {
    JSCValue* name = jsc_value_new_string(js, call);
    JSCValue* last = jsc_value_new_number(js, 1);
    GPtrArray* items = g_ptr_array_new();
    g_ptr_array_add(items, name);
    g_ptr_array_add(items, text);
    g_ptr_array_add(items, last);
    g_ptr_array_add(items, last);
    JSCValue* args = jsc_value_new_array_from_garray(js, items);
    g_ptr_array_unref(items);
    JSCValue* out = jsc_value_object_invoke_method(bridge, "part", JSC_TYPE_VALUE, args, G_TYPE_NONE);
    if (out) g_object_unref(out);
    g_object_unref(args);
    g_object_unref(last);
    g_object_unref(name);
  }
  if (bridge) g_object_unref(bridge);
  jsc_context_clear_exception(js);
}

// Benchmark hook, built only with the CMake option QUORVANE_BRIDGE_PROBE
// (the host's variable QUORVANE_BRIDGE_PROBE, which the web process
// inherits; read by host/bench/bridge_page.py): for every answer one line on
// standard error with the wall-clock microseconds at which the message
// arrived, and how long making the page's string and the bridge script's
// part() (the page's JSON.parse and settling the call) took. This module
// runs in the web process and has none of the host's libraries, so it
// writes the line itself.
#ifdef QUORVANE_BRIDGE_PROBE
bool probe_on() {
  static const bool on = g_getenv("QUORVANE_BRIDGE_PROBE") != nullptr;
  return on;
}
#else
constexpr bool probe_on() { return false; }
#endif

void on_answer(WebKitWebPage* page, WebKitUserMessage* message) {
  const gint64 received = probe_on() ? g_get_real_time() : 0;
  GVariant* params = webkit_user_message_get_parameters(message);
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(sttt)"))) return;
  const char* call = nullptr;
  guint64 end = 0, offset = 0, length = 0;
  g_variant_get(params, "(&sttt)", &call, &end, &offset, &length);
  take_region(page, message);
  Region* region = page_region(page);
  const bool readable = region && offset <= region->capacity() && length <= region->capacity() - offset;

  // Deprecated since frames of other sites may live in other processes; the
  // top frame of our own page lives in this one, and it is the only frame
  // the answer is for.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const bool own = is_own_page(webkit_web_page_get_uri(page));
  JSCContext* js = own && frame ? webkit_frame_get_js_context(frame) : nullptr;
  JSCValue* text = nullptr;
  if (js && readable) {
    // The host writes only UTF-8: its JSON writer replaces anything else.
    GBytes* bytes = g_bytes_new_static(region->ring() + offset, gsize(length));
    text = jsc_value_new_string_from_bytes(js, bytes);
    g_bytes_unref(bytes);
  }
  // The text is copied: the host may write over it from now on.
  if (readable) region->header()->consumed.store(end, std::memory_order_release);
  if (js && !text) {
    // An answer that cannot be read fails its call rather than leaving it
    // waiting for ever.
    text = jsc_value_new_string(js, "{\"ok\":false,\"error\":\"the host's answer could not be read\"}");
  }
  const gint64 made = probe_on() ? g_get_real_time() : 0;
  if (js) deliver(js, call, text);
  if (probe_on())
    std::fprintf(stderr, "[bridge-page] call=%s received=%lld string=%lld part=%lld\n", call, (long long)received,
                 (long long)(made - received), (long long)(g_get_real_time() - made));
  if (text) g_object_unref(text);
  if (js) g_object_unref(js);
}

// A page's start-up (its script, its first renders and answers) frees much
// of what it allocated, but glibc keeps the freed pages of its heaps for
// reuse: about half a MiB of this process once the main window has settled.
// Once the burst is over they go back to the system, as the host does with
// its own. Trimming after every later burst too (a list's pages, bodies
// read ahead) kept no less at rest and cost processor time: the pages given
// back are faulted in again by the next burst.
constexpr guint kTrimAfterLoadSeconds = 5;

void trim_after_load(WebKitWebPage*, gpointer) {
  static guint pending = 0;
  if (pending) return;
  pending = g_timeout_add_seconds(
      kTrimAfterLoadSeconds,
      [](gpointer) -> gboolean {
        pending = 0;
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), qv::kBridgeAnswerMessage) != 0) return FALSE;
  on_answer(page, message);
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  g_signal_connect(page, "document-loaded", G_CALLBACK(trim_after_load), nullptr);
  // Tells the host that this page takes answers this way; a new web process
  // (after a crash or a change of process) says so again and gets a region
  // of its own.
  WebKitUserMessage* ready =
      webkit_user_message_new(qv::kBridgeReadyMessage, g_variant_new_uint32(qv::kBridgeRegionVersion));
  webkit_web_page_send_message_to_view(page, ready, nullptr, nullptr, nullptr);
}

}  // namespace

// The host passes (u version, as own origins); an extension of another
// version does nothing, and the host goes on sending answers as scripts.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* data) {
  auto* v = const_cast<GVariant*>(data);
  if (!v || !g_variant_is_of_type(v, G_VARIANT_TYPE("(uas)"))) return;
  guint32 version = 0;
  GVariantIter* origins = nullptr;
  g_variant_get(v, "(uas)", &version, &origins);
  const char* origin = nullptr;
  while (g_variant_iter_loop(origins, "&s", &origin))
    if (*origin) own_origins().emplace_back(origin);
  g_variant_iter_free(origins);
  if (version != qv::kBridgeRegionVersion || own_origins().empty()) return;
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
