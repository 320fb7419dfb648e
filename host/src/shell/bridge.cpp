// The page↔host bridge: the reply-capable script message handler and the
// top-frame page scripts of every web view, the routing of a call to the
// plugins or the command dispatcher, replies settled on the main thread
// exactly once, and events delivered into the pages.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include "app/bridge_message.hpp"
#include "app/bridge_order.hpp"
#include "app/bridge_region.hpp"
#include "app/dispatcher.hpp"
#include "base/core/log.hpp"
#include "base/util/text.hpp"
#include "shell/embedded.hpp"
#include "shell/shell.hpp"

namespace qv::shell {

// Benchmark hook, built only with the CMake option QUORVANE_BRIDGE_PROBE
// (host/bench/bridge_page.py): in such a build, with the variable
// QUORVANE_BRIDGE_PROBE=1 in the environment, every answer writes one line
// with the wall-clock microseconds at which the host received the message
// and handed the answer to the engine, how long the command, the wait for
// the main thread and the answer's writing took, the page's name for the
// call, and the way the answer went ("region" through the web extension,
// "script", or "reply"). With QUORVANE_BRIDGE_PROBE=alternate every other
// large answer goes the older way (as scripts where the extension serves
// the page, else as the reply), so that one run compares the two. Other
// builds have no probe: no variable changes how answers reach the page.
struct BridgeProbe {
  std::string cmd, call;
  gint64 received = 0, dispatched = 0, answered = 0, settling = 0, written = 0;
  size_t bytes = 0;
  const char* path = "reply";

#ifdef QUORVANE_BRIDGE_PROBE
  static const char* mode() {
    static const char* value = g_getenv("QUORVANE_BRIDGE_PROBE");
    return value;
  }
#else
  static constexpr const char* mode() { return nullptr; }
#endif
  static bool on() { return mode() != nullptr; }
  // Whether this large answer goes the older way.
  static bool older_way() {
#ifdef QUORVANE_BRIDGE_PROBE
    static unsigned n = 0;
    return mode() && std::string_view(mode()) == "alternate" && n++ % 2 == 1;
#else
    return false;
#endif
  }
  void print(gint64 handed, gint64 done) const {
    log::line("[bridge] cmd={} bytes={} received={} work={} queued={} write={} handed={} hand={} path={} call={}",
              text::clip(cmd), bytes, received, answered - dispatched, settling - answered, written - settling, handed,
              done - handed, path, text::clip(call));
  }
};

// A window's region for large answers (app/bridge_region.hpp), made when an
// answer first needs it, made anew when one does not fit, and made smaller
// again once a large one was read; the page's extension gets each region's
// descriptor with the first answer that uses it.
struct BridgeAnswerRegion {
  bool ready = false;  // the page's web process runs the extension
  bool sent = false;   // the extension has this region's descriptor
  int fd = -1;
  void* base = nullptr;
  size_t size = 0;
  BridgeRing ring;

  ~BridgeAnswerRegion() { drop(); }
  void drop() {
    if (base) munmap(base, size);
    if (fd >= 0) close(fd);
    fd = -1;
    base = nullptr;
    size = 0;
    sent = false;
    ring = BridgeRing();
  }
  // A region whose ring holds `length` bytes; false when none can be made.
  bool make(size_t length) {
    const size_t capacity = bridge_region_size_for(length);
    if (capacity == 0) return false;
    drop();
    const size_t bytes = capacity + sizeof(BridgeRegionHeader);
    fd = memfd_create("quorvane-bridge", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return false;
    // Sealed at its size: the web process must not be able to shrink the
    // file under the host's mapping (a write past its end would kill the
    // host). Populated at once, so that no answer waits for its pages.
    void* p = MAP_FAILED;
    if (ftruncate(fd, off_t(bytes)) == 0 && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
      p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (p == MAP_FAILED) {
      drop();
      return false;
    }
    base = p;
    size = bytes;
    ring = BridgeRing(capacity);
    return true;
  }
  // Writes `text` into the ring and sends the page its place; false when
  // the text must go another way (the extension has not read far enough,
  // or the text is too large for any region).
  bool send(WebKitWebView* view, const std::string& call, const std::string& text) {
    if (!ready || !bridge_call_name_plain(call)) return false;
    const size_t fit = bridge_region_size_for(text.size());
    if (fit == 0) return false;
    auto consumed = [this] { return static_cast<BridgeRegionHeader*>(base)->consumed.load(std::memory_order_acquire); };
    if (!base || text.size() > ring.capacity() || (fit < ring.capacity() && ring.read_all(consumed()))) {
      if (!make(text.size())) return false;
    }
    auto place = ring.place(text.size(), consumed());
    if (!place) return false;
    const int copy = sent ? -1 : dup(fd);
    if (!sent && copy < 0) return false;
    std::memcpy(static_cast<char*>(base) + sizeof(BridgeRegionHeader) + place->offset, text.data(), text.size());
    GVariant* params =
        g_variant_new("(sttt)", call.c_str(), guint64(place->end), guint64(place->offset), guint64(text.size()));
    WebKitUserMessage* message = nullptr;
    if (!sent) {
      GUnixFDList* fds = g_unix_fd_list_new_from_array(&copy, 1);
      message = webkit_user_message_new_with_fd_list(kBridgeAnswerMessage, params, fds);
      g_object_unref(fds);
      sent = true;
    } else {
      message = webkit_user_message_new(kBridgeAnswerMessage, params);
    }
    webkit_web_view_send_message_to_page(view, message, nullptr, nullptr, nullptr);
    return true;
  }
};

namespace {

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// The length of a JS string without copying it out of the engine.
std::optional<size_t> js_string_length(JSCValue* value) {
  JSCValue* len = jsc_value_object_get_property(value, "length");
  if (!len) return std::nullopt;
  std::optional<size_t> out;
  if (jsc_value_is_number(len)) out = static_cast<size_t>(jsc_value_to_double(len));
  g_object_unref(len);
  return out;
}

void on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (!Shell::instance()) return;
  // Keep the reply until the answer arrives; it is touched only on the main
  // thread. The message's value and its JS context are not kept: the engine
  // keeps one context for script messages and drops it after some seconds
  // without any, and a value made in a dropped context for a late answer
  // corrupts this process's memory once the engine serialises it. The answer
  // goes as the reply's error message instead, a plain string that the
  // engine copies as it is; the page's bridge script reads it there.
  std::shared_ptr<BridgeProbe> probe;
  if (BridgeProbe::on()) {
    probe = std::make_shared<BridgeProbe>();
    probe->received = g_get_real_time();
  }
  webkit_script_message_reply_ref(reply);
  auto* view = static_cast<WebKitWebView*>(g_object_ref(win->view));
  auto region = win->answer_region;
  auto settle = [reply, view, probe, region](bool ok, json::Value v, const std::string& call) {
    if (probe) {
      probe->settling = g_get_real_time();
      probe->call = call.empty() ? "-" : call;
    }
    json::Value answer = json::Value::object();
    answer["ok"] = ok;
    answer[ok ? "value" : "error"] = std::move(v);
    std::string text = json::to_compact(answer);
    gint64 handed = 0;
    if (probe) {
      probe->written = handed = g_get_real_time();
      probe->bytes = text.size();
    }
    // A large answer goes to the page through the window's region when the
    // page's extension takes it, else as scripts, which stay short enough to
    // travel inside the engine's own messages. Either goes to whatever page
    // the view shows now, so only ever to our own (and the extension checks
    // the page again where it runs).
    if (!call.empty() && text.size() > kBridgeScriptAnswerBytes && Shell::instance() &&
        Shell::instance()->is_own_origin(webkit_web_view_get_uri(view))) {
      const bool region_ready = region && region->ready;
      // The probe's older way is scripts where the region serves the page,
      // else the reply.
      const bool older = probe && BridgeProbe::older_way();
      bool sent = region_ready && !older && region->send(view, call, text);
      if (sent && probe) probe->path = "region";
      if (!sent && (region_ready || !older)) {
        auto scripts = bridge_answer_scripts(call, text);
        for (const auto& script : scripts)
          webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
        if (!scripts.empty()) {
          sent = true;
          if (probe) probe->path = "script";
        }
      }
      if (sent) text = R"({"ok":true,"sent":true})";
    }
    webkit_script_message_reply_return_error_message(reply, text.c_str());
    webkit_script_message_reply_unref(reply);
    g_object_unref(view);
    if (probe) probe->print(handed, g_get_real_time());
  };
  if (!jsc_value_is_string(value)) {
    settle(false, json::Value(kBridgeInvalidText), {});
    return;
  }
  // A message too large is refused before it is copied out of the page's
  // engine. (A UTF-16 length counts at most the UTF-8 bytes.)
  if (auto n = js_string_length(value); n && *n > kBridgeMessageLimit) {
    settle(false, json::Value(bridge_too_large_text(*n)), {});
    return;
  }
  gsize size = 0;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  const char* chars = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  std::string msg = chars ? std::string(chars, size) : std::string();
  if (bytes) g_bytes_unref(bytes);
  // The terminating NUL that JSC includes is no part of the text.
  if (!msg.empty() && msg.back() == '\0') msg.pop_back();
  auto whole = win->bridge_parts.add(std::move(msg));
  if (!whole) {
    settle(false, json::Value(whole.error()), {});
    return;
  }
  if (!*whole) {
    settle(true, json::Value(nullptr), {});  // a part: the page sends the next
    return;
  }
  Shell::instance()->on_bridge_message(*win, std::move(**whole), std::move(settle), std::move(probe));
}

// Settles a call exactly once on the main thread, whichever thread answers;
// a call dropped unanswered is rejected rather than left pending forever.
struct MainThreadReply {
  std::function<void(bool, json::Value)> fn;
  std::function<void()> after;  // once the answer is on its way
  std::atomic<bool> done{false};
  void settle(bool ok, json::Value v) {
    if (done.exchange(true)) return;
    post_to_main([fn = std::move(fn), after = std::move(after), ok, v = std::move(v)]() mutable {
      fn(ok, std::move(v));
      v = json::Value();
      if (after) after();
    });
  }
  ~MainThreadReply() {
    if (!done.load()) settle(false, json::Value("the command ended without an answer"));
  }
};

}  // namespace

void attach_bridge(WebKitUserContentManager* ucm, Window& win) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quorvane", nullptr);
  win.answer_region = std::make_shared<BridgeAnswerRegion>();
  // A large message is read on a thread of its own: the main thread goes on
  // answering other windows' calls and drawing meanwhile.
  win.bridge_calls = std::make_unique<BridgeCallOrder>([](auto read, auto done) {
    std::thread([read = std::move(read), done = std::move(done)]() mutable {
      auto call = read();
      read = nullptr;  // the message's text goes with it, off the main thread
      post_to_main([done = std::move(done), call = std::move(call)]() mutable { done(std::move(call)); });
    }).detach();
  });
  g_signal_connect(ucm, "script-message-with-reply-received::quorvane", G_CALLBACK(on_script_message), &win);

  json::Value token(win.token), label(win.label);
  std::string bridge = replace_all(std::string(embedded::bridge_script()), "@TOKEN@", json::to_compact(token));
  bridge = replace_all(bridge, "@LABEL@", json::to_compact(label));
  for (const std::string& src : {bridge, std::string(embedded::plugin_scripts())}) {
    WebKitUserScript* s = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, s);
    webkit_user_script_unref(s);
  }
}

namespace {

// Where the extension is: beside the executable in the build tree
// ("web-extensions/"), or in the installed layout's library folder. The
// engine loads every module in the folder it is given, so the folder holds
// only ours.
std::string bridge_extension_dir() {
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return {};
  gchar* bin = g_path_get_dirname(exe);
  g_free(exe);
  std::string found;
  for (const char* rel : {"web-extensions", QUORVANE_EXTENSION_DIR_FROM_BIN}) {
    gchar* dir = g_build_filename(bin, rel, nullptr);
    gchar* module = g_build_filename(dir, "quorvane-bridge.so", nullptr);
    if (g_file_test(module, G_FILE_TEST_IS_REGULAR)) found = dir;
    g_free(module);
    g_free(dir);
    if (!found.empty()) break;
  }
  g_free(bin);
  return found;
}

gboolean on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), kBridgeReadyMessage) != 0) return FALSE;
  auto* win = static_cast<Window*>(data);
  GVariant* params = webkit_user_message_get_parameters(message);
  const bool same = params && g_variant_is_of_type(params, G_VARIANT_TYPE_UINT32) &&
                    g_variant_get_uint32(params) == kBridgeRegionVersion;
  // A new page process: it gets a region of its own with its first answer.
  win->answer_region->drop();
  win->answer_region->ready = same;
  return TRUE;
}

// Hands memory that a large message took back to the system; glibc keeps
// freed blocks of its arenas otherwise, and the process stays hundreds of
// megabytes larger after one large send.
void give_back_memory() {
  std::thread([] { malloc_trim(0); }).detach();
}

// The window's page is gone, and the next one starts its bridge afresh: the
// messages it left half sent in parts never complete, and its parts that
// arrive later are refused rather than continued (app/bridge_message.hpp).
// (The calls it sent whole go on in their order, their answers going
// nowhere: what they gave the host to keep, a compose window's files among
// them, is there for the next page to ask for.)
void forget_page_parts(Window& win) {
  if (win.bridge_parts.drop_all() > kBridgeInlineLimit) give_back_memory();
}

// A new document in the view (a reload, the engine's own included). Messages
// the document before it posted may still come after this.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED) forget_page_parts(*static_cast<Window*>(data));
}

// The page's process is gone: so are its region and its page.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* win = static_cast<Window*>(data);
  win->answer_region->drop();
  win->answer_region->ready = false;
  forget_page_parts(*win);
}

}  // namespace

void attach_bridge_extension(WebKitWebContext* ctx, [[maybe_unused]] const std::string& dev_url) {
  const std::string dir = bridge_extension_dir();
  if (dir.empty()) return;  // answers go as scripts
  GVariantBuilder origins;
  g_variant_builder_init(&origins, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&origins, "s", kOrigin);
#ifdef QUORVANE_DEVELOPMENT
  if (!dev_url.empty()) g_variant_builder_add(&origins, "s", dev_url.c_str());
#endif
  webkit_web_context_set_web_extensions_directory(ctx, dir.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      ctx, g_variant_new("(uas)", guint32(kBridgeRegionVersion), &origins));
}

void attach_bridge_view(WebKitWebView* view, Window& win) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_view_message), &win);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &win);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &win);
}

void post_to_main(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  // Always a source on the default context, never inline: a caller on the
  // main thread expects to finish first, and g_main_context_invoke_full
  // would run the function on the calling thread whenever that thread can
  // acquire the context (before the loop runs, for instance).
  GSource* src = g_idle_source_new();
  g_source_set_priority(src, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      src,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(src, g_main_context_default());
  g_source_unref(src);
}

void Shell::deliver_event(const std::string& label, const std::string& event, const json::Value& payload, bool kept) {
  const std::string payload_text = json::to_compact(payload);
  const std::string target = label.empty() ? std::string("null") : json::to_compact(json::Value(label));
  const std::string name = json::to_compact(json::Value(event));
  // A large payload (the Inbox's first page of every mail-changed) goes as
  // text through the window's answer region, which the page parses: a
  // script holding it as a literal is compiled, and the engine keeps what
  // it compiled from each such script (over twice its size) long
  // after it ran, so a window under steady mail grew with every delivery.
  // The text names its event, payload and target; the page hands it to its
  // listeners as it does a script's.
  std::string text;
  if (payload_text.size() > kBridgeScriptAnswerBytes)
    text = "{\"event\":" + name + ",\"payload\":" + payload_text + ",\"target\":" + target +
           (kept ? ",\"kept\":true}" : "}");
  std::string script;
  for (auto& [l, w] : windows_) {
    if (!label.empty() && l != label) continue;
    if (!text.empty() && w->answer_region && w->answer_region->ready &&
        is_own_origin(webkit_web_view_get_uri(w->view)) && w->answer_region->send(w->view, kBridgeEventCall, text))
      continue;
    if (script.empty())
      script = "window.__QUORVANE__&&window.__QUORVANE__.deliver(" + name + "," + payload_text + "," + target +
               (kept ? ",true)" : ")");
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

void Shell::keep_event(const std::string& event, const std::string& key, json::Value kept) {
  kept_events_[event][key] = std::move(kept);
}

void Shell::forget_kept_event(const std::string& event, const std::string& key) {
  auto it = kept_events_.find(event);
  if (it != kept_events_.end()) it->second.erase(key);
}

// Right after the listen call's answer: the answer and these events reach
// the page apart, so the page holds a kept event until its listener is in
// place (page/bridge.js).
void Shell::replay_kept(const std::string& label, const std::string& event) {
  auto it = kept_events_.find(event);
  if (it == kept_events_.end()) return;
  for (const auto& [key, kept] : it->second) deliver_event(label, event, kept, true);
}

void Shell::on_bridge_message(Window& win, std::string text, BridgeReply reply, std::shared_ptr<BridgeProbe> probe) {
  auto pending = std::make_shared<MainThreadReply>();
  // The page's name for the call, once the message is read (main thread).
  auto call_name = std::make_shared<std::string>();
  pending->fn = [reply = std::move(reply), call_name](bool ok, json::Value v) { reply(ok, std::move(v), *call_name); };
  if (text.size() > kBridgeInlineLimit) pending->after = give_back_memory;
  auto answer = [pending, probe](bool ok, json::Value v) {
    if (probe) probe->answered = g_get_real_time();
    pending->settle(ok, std::move(v));
  };

  // Only the top frame of the built-in page holds the token; and the view
  // must still show our own origin (asked now, on the main thread).
  const bool own = is_own_origin(webkit_web_view_get_uri(win.view));
  auto dispatch = [this, label = win.label, own, answer, probe, call_name](Expected<BridgeCall, std::string> call) {
    if (probe) {
      probe->dispatched = g_get_real_time();
      if (call) probe->cmd = call->cmd;
    }
    if (call) *call_name = std::move(call->call);
    if (!call) {
      answer(false, json::Value(call.error()));
      return;
    }
    if (!own) {
      answer(false, json::Value(kBridgeForeignText));
      return;
    }
    dispatch_call(label, std::move(call->cmd), std::move(call->payload), answer);
  };
  // In the order the page sent its calls; a large message is read on a
  // thread of its own meanwhile (app/bridge_order.hpp).
  win.bridge_calls->add(std::move(text), win.token, std::move(dispatch));
}

void Shell::dispatch_call(const std::string& label, std::string name, json::Value payload,
                          std::function<void(bool, json::Value)> answer) {
  // An exception must not unwind through GTK's signal emission: the call
  // fails with its text instead.
  try {
    if (name.rfind("plugin:", 0) == 0) {
      PluginCall call{name, std::move(payload), label, answer};
      run_plugin(std::move(call));
      return;
    }
    CommandRequest req;
    req.name = name;
    req.payload = std::move(payload);
    req.app = handle_;
    req.window = label;
    req.reply = Reply(answer);
    if (!invoke_handler(std::move(req))) answer(false, json::Value(command_not_found_text(name)));
  } catch (const std::exception& e) {
    log::line("[shell] {} failed: {}", text::clip(name), e.what());
    answer(false, json::Value(std::string(e.what())));
  } catch (...) {
    answer(false, json::Value(text::clip(name) + " failed"));
  }
}

}  // namespace qv::shell
