#include "app/command_args.hpp"
#include "app/commands.hpp"

namespace qv::commands {
using namespace qv::cmd;

std::vector<CommandEntry> logo_commands() {
  return {
      pending_task("sender_logo", Handle{}, Arg<std::string>{"domain"}),
  };
}

}  // namespace qv::commands
