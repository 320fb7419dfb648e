// The page↔host bridge: the reply-capable script message handler and the
// top-frame page scripts of every web view, the routing of a call to the
// plugins or the command dispatcher, replies settled on the main thread
// exactly once, and events delivered into the pages.
#include <atomic>
#include <cstdio>

#include "app/dispatcher.hpp"
#include "shell/embedded.hpp"
#include "shell/shell.hpp"

namespace qv::shell {

namespace {

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

void on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* win = static_cast<Window*>(data);
  if (!Shell::instance()) return;
  // Keep the reply and the JS context until the answer arrives; both are
  // touched only on the main thread.
  webkit_script_message_reply_ref(reply);
  JSCContext* js = static_cast<JSCContext*>(g_object_ref(jsc_value_get_context(value)));
  auto settle = [reply, js](bool ok, json::Value v) {
    json::Value answer = json::Value::object();
    answer["ok"] = ok;
    answer[ok ? "value" : "error"] = std::move(v);
    std::string text = json::to_compact(answer);
    JSCValue* s = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, s);
    g_object_unref(s);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  if (!jsc_value_is_string(value)) {
    settle(false, json::Value("invalid bridge message"));
    return;
  }
  char* text = jsc_value_to_string(value);
  std::string msg(text ? text : "");
  g_free(text);
  Shell::instance()->on_bridge_message(*win, msg, std::move(settle));
}

// Settles a call exactly once on the main thread, whichever thread answers;
// a call dropped unanswered is rejected rather than left pending forever.
struct MainThreadReply {
  std::function<void(bool, json::Value)> fn;
  std::atomic<bool> done{false};
  void settle(bool ok, json::Value v) {
    if (done.exchange(true)) return;
    post_to_main([fn = std::move(fn), ok, v = std::move(v)]() mutable { fn(ok, std::move(v)); });
  }
  ~MainThreadReply() {
    if (!done.load()) settle(false, json::Value("the command ended without an answer"));
  }
};

}  // namespace

void attach_bridge(WebKitUserContentManager* ucm, Window& win) {
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "quorvane", nullptr);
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

void Shell::deliver_event(const std::string& label, const std::string& event, const json::Value& payload) {
  std::string script = "window.__QUORVANE__&&window.__QUORVANE__.deliver(" + json::to_compact(json::Value(event)) +
                       "," + json::to_compact(payload) + "," +
                       (label.empty() ? std::string("null") : json::to_compact(json::Value(label))) + ")";
  for (auto& [l, w] : windows_) {
    if (!label.empty() && l != label) continue;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

void Shell::on_bridge_message(Window& win, const std::string& text, std::function<void(bool, json::Value)> reply) {
  auto pending = std::make_shared<MainThreadReply>();
  pending->fn = std::move(reply);
  auto answer = [pending](bool ok, json::Value v) { pending->settle(ok, std::move(v)); };

  // Only the top frame of the built-in page holds the token; and the view
  // must still show our own origin.
  auto msg = json::parse(text);
  if (!msg || !msg->is_object() || !(*msg).contains("token") || !(*msg)["token"].is_string() ||
      (*msg)["token"].get<std::string>() != win.token || !is_own_origin(webkit_web_view_get_uri(win.view))) {
    answer(false, json::Value("the host bridge answers only the application's own page"));
    return;
  }
  auto cmd_it = msg->find("cmd");
  if (cmd_it == msg->end() || !cmd_it->is_string()) {
    answer(false, json::Value("invalid bridge message"));
    return;
  }
  std::string name = cmd_it->get<std::string>();
  json::Value payload = msg->contains("payload") ? (*msg)["payload"] : json::Value::object();

  // An exception must not unwind through GTK's signal emission: the call
  // fails with its text instead.
  try {
    if (name.rfind("plugin:", 0) == 0) {
      PluginCall call{name, std::move(payload), win.label, answer};
      run_plugin(std::move(call));
      return;
    }
    CommandRequest req;
    req.name = name;
    req.payload = std::move(payload);
    req.app = handle_;
    req.window = win.label;
    req.reply = Reply(answer);
    if (!invoke_handler(std::move(req))) answer(false, json::Value(command_not_found_text(name)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[shell] %s failed: %s\n", name.c_str(), e.what());
    answer(false, json::Value(std::string(e.what())));
  } catch (...) {
    answer(false, json::Value(name + " failed"));
  }
}

}  // namespace qv::shell
