// The shell plugins the interface calls directly ("plugin:name|op"): events,
// app information, the process and the updater here; windows, message
// dialogs, notifications and the link opener beside (plugin_window.cpp,
// plugin_desktop.cpp). Every call passes the access list first; a window
// operation acts on the calling window only.
#include <unistd.h>

#include <atomic>
#include <unordered_map>

#include "app/commands/updater.hpp"
#include "app/dispatcher.hpp"
#include "shell/plugin_table.hpp"
#include "updater/install.hpp"

namespace qv::shell {

namespace plugin {

Expected<std::string, std::string> take(cmd::CallCtx& c, const Text& a) {
  const json::Value* v = cmd::member(c.payload, a.key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

Expected<json::Value, std::string> take(cmd::CallCtx& c, const Member& a) {
  const json::Value* v = cmd::member(c.payload, a.key);
  return v ? *v : json::Value(nullptr);
}

Expected<std::optional<uint64_t>, std::string> take(cmd::CallCtx& c, const Count& a) {
  const json::Value* v = cmd::member(c.payload, a.key);
  return v && v->is_number_unsigned() ? std::optional<uint64_t>(v->get<uint64_t>()) : std::nullopt;
}

Expected<int, std::string> take(cmd::CallCtx& c, const Integer& a) {
  const json::Value* v = cmd::member(c.payload, a.key);
  return v && v->is_number_integer() ? v->get<int>() : 0;
}

Expected<json::Value, std::string> take(cmd::CallCtx& c, const Whole&) {
  const auto* v = std::get_if<json::Value>(&c.payload);
  return v ? *v : json::Value(nullptr);
}

Expected<std::string, std::string> take(cmd::CallCtx& c, const Required& a) {
  const json::Value* v = cmd::member(c.payload, a.key);
  if (!v || !v->is_string()) return unexpected(cmd::invalid_args(a.key, c.command, a.reason));
  return v->get<std::string>();
}

void restart_from(const std::string& exe, const Options& opts) {
  std::vector<char*> argv;
  for (const auto& s : opts.argv) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  _exit(1);
}

namespace {

std::atomic<uint64_t> g_next_listener{1};

}  // namespace

std::vector<Row> event_rows() {
  return {
      row(
          "plugin:event|listen",
          [](Call& c, std::string event) {
            uint64_t id = g_next_listener.fetch_add(1);
            const bool close = c.self && event == kCloseRequested;
            if (close) c.self->close_listeners.insert(id);
            c.ok(json::Value(id));
            if (close) {
              c.shell.quit_page_listens(c.label);
            } else {
              // What the host told before this page listened.
              c.shell.replay_kept(c.label, event);
            }
          },
          Required{"event", "missing event"}),
      row(
          "plugin:event|unlisten",
          [](Call& c, std::optional<uint64_t> id) {
            if (c.self && id) c.self->close_listeners.erase(*id);
            c.ok();
          },
          Count{"eventId"}),
      row(
          "plugin:event|emit",
          [](Call& c, std::string event, json::Value payload) {
            c.shell.deliver_event("", event, payload);
            c.ok();
          },
          Text{"event"}, Member{"payload"}),
      row(
          "plugin:event|emit_to",
          [](Call& c, json::Value target, std::string event, json::Value payload) {
            const json::Value* label = json::member(target, "label");
            if (label && label->is_string() && !label->get<std::string>().empty())
              c.shell.deliver_event(label->get<std::string>(), event, payload);
            c.ok();
          },
          Member{"target"}, Text{"event"}, Member{"payload"}),
  };
}

std::vector<Row> app_rows() {
  return {
      row("plugin:app|version", [](Call& c) { c.ok(json::Value(c.shell.context().version.text())); }),
      row("plugin:app|name", [](Call& c) { c.ok(json::Value(c.shell.context().product_name)); }),
      row("plugin:app|identifier", [](Call& c) { c.ok(json::Value(c.shell.context().identifier)); }),
      row(
          "plugin:resources|close",
          [](Call& c, std::optional<uint64_t> rid) {
            if (rid) commands::close_update_resource(*rid);
            c.ok();
          },
          Count{"rid"}),
  };
}

std::vector<Row> process_rows() {
  return {
      row("plugin:process|restart",
          [](Call& c) {
            c.ok();
            // The executable's path, not /proc/self/exe: after an update that
            // link still names the replaced program. Through the quit, so
            // that no compose window loses what was typed.
            auto exe = updater::current_executable();
            c.shell.request_restart(exe.empty() ? "/proc/self/exe" : exe.string());
          }),
      row(
          "plugin:process|exit", [](Call&, int code) { _exit(code); }, Integer{"code"}),
  };
}

std::vector<Row> updater_rows() {
  return {
      row(
          "plugin:updater|",
          [](Call& c, json::Value args) {
            Shell& shell = c.shell;
            commands::UpdaterCall uc;
            uc.op = c.key.substr(std::string_view("plugin:updater|").size());
            uc.args = std::move(args);
            uc.reply = Reply(c.reply);
            // Channel messages reach the calling window as events of the channel's name.
            uc.send = [&shell, label = c.label](const std::string& event, json::Value message) {
              post_to_main(
                  [&shell, label, event, message = std::move(message)] { shell.deliver_event(label, event, message); });
            };
            // Through the quit: every compose window settles first. A window
            // the user keeps calls the restart off; the update is in place
            // all the same and runs from the next start.
            uc.restart = [&shell, reply = uc.reply](std::filesystem::path exe) {
              post_to_main([&shell, exe, reply] {
                shell.request_restart(exe.string(), [reply] { reply.err(commands::kRestartCalledOffText); });
              });
            };
            commands::run_updater(shell.handle(), shell.context().updater, shell.context().version, std::move(uc));
          },
          Whole{}),
  };
}

namespace {

const std::unordered_map<std::string_view, Row>& table() {
  static const auto rows = [] {
    std::unordered_map<std::string_view, Row> m;
    for (auto group : {event_rows(), app_rows(), process_rows(), updater_rows(), window_rows(), dialog_rows(),
                       notification_rows(), opener_rows()})
      for (auto& r : group) m.emplace(r.key, std::move(r));
    return m;
  }();
  return rows;
}

const Row* find_row(std::string_view key) {
  const auto& rows = table();
  if (auto it = rows.find(key); it != rows.end()) return &it->second;
  if (auto bar = key.find('|'); bar != std::string_view::npos)
    if (auto it = rows.find(key.substr(0, bar + 1)); it != rows.end()) return &it->second;
  return nullptr;
}

}  // namespace

}  // namespace plugin

void Shell::run_plugin(PluginCall&& call) {
  // The access list: only granted operations, only for the window kinds it names.
  if (!ctx_->access.allows(call.key, call.window)) {
    call.reply(false, json::Value(not_allowed_by_acl_text(call.key)));
    return;
  }
  const plugin::Row* row = plugin::find_row(call.key);
  if (!row) {
    call.reply(false, json::Value(command_not_found_text(call.key)));
    return;
  }
  const std::string op = call.key.substr(call.key.find('|') + 1);
  const Payload payload(std::move(call.args));
  const std::shared_ptr<AppHandle> app = handle_;
  cmd::CallCtx ctx{op, payload, app, call.window};
  plugin::Call c{*this, window(call.window), call.window, call.key, call.reply};
  row->run(c, ctx);
}

}  // namespace qv::shell
