// What a compose window keeps in the host across a restart of its page.
#include "app/command_args.hpp"
#include "app/commands.hpp"
#include "base/core/app_handle.hpp"
#include "send/compose_memory.hpp"
#include "send/compose_steps.hpp"
#include "send/draft_identity.hpp"
#include "windows/windows.hpp"

namespace qv {
namespace commands {
namespace {
// A record the page keeps here and reads back as it wrote it: only its
// being an object is checked.
struct PageRecord {
  json::Value value;
};
}  // namespace
}  // namespace commands

namespace json {
template <>
struct FromJson<commands::PageRecord> {
  static Expected<commands::PageRecord, std::string> read(const Value& v) {
    if (!v.is_object()) return unexpected(invalid_type(v, "an object"));
    return commands::PageRecord{v};
  }
};
}  // namespace json

namespace commands {
using namespace qv::cmd;

namespace {
constexpr const char* kNotCompose = "Only a compose window keeps a message here.";

std::vector<send::WindowDraft> window_drafts(AppHandle& app) {
  std::vector<send::WindowDraft> out;
  auto ws = windows::window_system(app);
  if (!ws) return out;
  for (const auto& label : ws->labels()) {
    if (!windows::is_compose_label(label)) continue;
    const auto held = send::compose_held(app, label);
    send::WindowDraft d;
    d.id = label.substr(windows::kComposePrefix.size());
    d.known = held.known;
    d.account_id = held.account_id;
    d.draft_id = held.draft_id;
    if (held.account_id && held.draft_id)
      if (auto identity = send::draft_identities(app)->of(label, *held.account_id, *held.draft_id))
        d.uid_validity = identity->uid_validity;
    out.push_back(std::move(d));
  }
  return out;
}
}  // namespace

std::vector<CommandEntry> compose_commands() {
  using S = std::string;
  // Main-thread rows, so that a file's content and the record that lists
  // it arrive in the order the page sent them.
  return {
      on_main(
          "keep_compose_state",
          [](std::shared_ptr<AppHandle> app, S window, std::optional<PageRecord> setup, PageRecord form,
             std::vector<S> file_keys) -> Result<send::KeptAnswer> {
            if (!windows::is_compose_label(window)) return fail_plain(kNotCompose);
            std::optional<json::Value> kept_setup;
            const bool first = setup.has_value();
            if (setup) kept_setup = std::move(setup->value);
            auto steps = send::compose_steps(*app);
            const send::StepsMark mark{steps->last_ticket(), steps->tally(window).saved_after};
            auto kept =
                send::compose_memory(*app)->keep(window, std::move(kept_setup), std::move(form.value), file_keys, mark);
            if (!kept) return fail(std::move(kept).error());
            // Whether a send of the window, or of the draft it opened on, may
            // have gone: its Send then asks first.
            const bool doubt = first ? send::window_opened(*app, window) : steps->tally(window).may_have_sent;
            return send::KeptAnswer{doubt};
          },
          Handle{}, Window{}, Opt<PageRecord>{"setup"}, Arg<PageRecord>{"form"}, Arg<std::vector<S>>{"fileKeys"}),
      on_main(
          "keep_compose_file",
          [](std::shared_ptr<AppHandle> app, S window, S key, S data) -> Result<void> {
            if (!windows::is_compose_label(window)) return fail_plain(kNotCompose);
            return send::compose_memory(*app)->keep_file(window, std::move(key), std::move(data));
          },
          Handle{}, Window{}, Arg<S>{"key"}, Arg<S>{"data"}),
      // What the calling window kept, with what its steps did; null when
      // it kept nothing yet.
      on_main(
          "compose_state",
          [](std::shared_ptr<AppHandle> app, S window) -> Result<std::optional<send::KeptCompose>> {
            auto kept = send::compose_memory(*app)->recall(window);
            if (kept) {
              const auto tally = send::compose_steps(*app)->tally(window);
              kept->sends = tally.sends;
              kept->saves = tally.saves;
              kept->may_have_sent = tally.may_have_sent;
              kept->sending = tally.sending;
              kept->saving = tally.saving;
              kept->sent = tally.sent;
              if (tally.draft) kept->draft = send::StepsDraft{*tally.draft};
            }
            return kept;
          },
          Handle{}, Window{}),
      // The open compose windows and the draft each holds: the main
      // window's page asks once it starts, since events sent while it
      // loaded went nowhere.
      on_main(
          "compose_windows",
          [](std::shared_ptr<AppHandle> app) -> Result<std::vector<send::WindowDraft>> { return window_drafts(*app); },
          Handle{}),
  };
}

}  // namespace commands
}  // namespace qv
