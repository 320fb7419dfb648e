#include "logos/logos.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"

namespace qv::commands {
using namespace qv::cmd;

namespace {
// The logo as its data: URL, or null when the domain has none.
Task<Result<std::optional<std::string>>> sender_logo(std::shared_ptr<logos::Logos> state, std::string domain) {
  co_return co_await logos::sender_logo_task(std::move(state), std::move(domain));
}
}  // namespace

std::vector<CommandEntry> logo_commands() {
  return {
      task("sender_logo", &sender_logo, State<logos::Logos>{"logos"}, Arg<std::string>{"domain"}),
  };
}

}  // namespace qv::commands
