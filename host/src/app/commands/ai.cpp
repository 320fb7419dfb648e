#include "settings/ai_settings.hpp"
#include "app/command_args.hpp"
#include "app/commands.hpp"

namespace qv::commands {
using namespace qv::cmd;
using ai::AiProvider;
using ai::AiSettings;

std::vector<CommandEntry> ai_commands() {
  return {
      sync("get_ai_settings", ai::get_ai_settings_cmd, Handle{}),
      sync("save_ai_settings", ai::save_ai_settings_cmd, Handle{}, Arg<AiSettings>{"settings"}),
      sync("ai_has_key", ai::ai_has_key_cmd, Arg<AiProvider>{"provider"}),
      sync("set_ai_key", ai::set_ai_key_cmd, Arg<AiProvider>{"provider"}, Arg<std::string>{"key"}),
      sync("delete_ai_key", ai::delete_ai_key_cmd, Arg<AiProvider>{"provider"}),
      pending_task("detect_ai_tools"),
      pending_task("list_ai_models", Arg<AiProvider>{"provider"}, Arg<std::string>{"baseUrl"},
                   Opt<std::string>{"apiKey"}),
      pending_task("test_ai", Handle{}, Opt<AiSettings>{"settings"}),
      pending_task("ai_complete", Handle{}, Arg<std::string>{"prompt"}, Opt<std::string>{"system"}),
  };
}

}  // namespace qv::commands
