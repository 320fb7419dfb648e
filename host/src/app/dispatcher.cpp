/*
 * Builds the one command table from every command group, indexes it by name, and hands each call
 * to the place its row names; the cmd helpers word the argument errors the rows report. The table
 * and the index are each built once, on first use, and never change afterwards. Because of that,
 * the index's pointers and the entry reference taken for the blocking pool stay valid for the
 * program's life.
 */
#include "app/dispatcher.hpp"
#include "base/util/text.hpp"

#include <algorithm>
#include <unordered_map>

#include "app/command_args.hpp"
#include "app/commands.hpp"

namespace qv {

namespace cmd {

// For example, key id, command open_compose_window and reason r give "invalid args `id` for
// command `open_compose_window`: r".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string state_not_managed(std::string_view key, std::string_view command) {
  return "state not managed for field `" + std::string(key) + "` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

const json::Value* member(const Payload& p, const char* key) {
  // A raw bytes payload has no members, so every key reads as absent.
  const auto* v = std::get_if<json::Value>(&p);
  return v ? json::member(*v, key) : nullptr;
}

}  // namespace cmd

const std::vector<CommandEntry>& command_table() {
  static const std::vector<CommandEntry> table = [] {
    std::vector<CommandEntry> all;
    for (auto part : {commands::shell_commands(), commands::account_commands(), commands::mail_commands(),
                      commands::send_commands(), commands::compose_commands(), commands::contacts_commands(),
                      commands::attachment_commands(), commands::logo_commands(), commands::ai_commands()})
      for (auto& e : part) all.push_back(std::move(e));
    return all;
  }();
  return table;
}

namespace {
const std::unordered_map<std::string_view, const CommandEntry*>& by_name() {
  static const auto map = [] {
    std::unordered_map<std::string_view, const CommandEntry*> m;
    // emplace keeps the first row of a name, so a later row under the same name is never reached.
    for (const auto& e : command_table()) m.emplace(e.name, &e);
    return m;
  }();
  return map;
}
}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + text::clip(name) + " not found"; }

bool invoke_handler(CommandRequest&& request) {
  const auto& m = by_name();
  auto it = m.find(request.name);
  // The reply is left unsettled here so the shell can answer with its not-found text.
  if (it == m.end()) return false;
  const CommandEntry& e = *it->second;
  switch (e.runs) {
    case RunKind::main_thread:
      e.run(std::move(request));
      break;
    case RunKind::task: {
      auto& rt = request.app->runtime();
      rt.spawn(e.run_task(std::move(request)));
      break;
    }
    case RunKind::blocking_pool: {
      auto& pool = request.app->runtime().blocking_pool();
      asio::post(pool, [&e, request = std::move(request)]() mutable { e.run(std::move(request)); });
      break;
    }
  }
  // Task and pool rows answer true before their reply is settled; they settle it themselves later.
  return true;
}

}  // namespace qv
