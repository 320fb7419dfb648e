// The command table, one list per area. Together they hold all 61 commands.
#pragma once

#include <vector>

#include "app/dispatcher.hpp"

namespace qv::commands {

std::vector<CommandEntry> shell_commands();       // windows, menu, app info, signatures
std::vector<CommandEntry> account_commands();     // accounts and sign-in
std::vector<CommandEntry> mail_commands();        // folders and messages
std::vector<CommandEntry> send_commands();        // sending and drafts
std::vector<CommandEntry> compose_commands();     // what a compose window keeps across a page restart
std::vector<CommandEntry> contacts_commands();    // address suggestions
std::vector<CommandEntry> attachment_commands();  // attachments, invitations, icons
std::vector<CommandEntry> logo_commands();        // sender logos
std::vector<CommandEntry> ai_commands();          // AI assistant

}  // namespace qv::commands
