/*
 * Resolves the sender the compose window chose against an account, comparing with ASCII case
 * folding. No choice, or the account's own address, yields none; a matching alias yields that
 * alias, and any other address fails.
 */
#include "message/from_address.hpp"

#include "base/util/text.hpp"

namespace qv::message {

bool same_address(std::string_view a, std::string_view b) { return text::iequals_ascii(a, b); }

Result<std::optional<EmailAddress>> check_from_address(const SenderAccount& account,
                                                       const std::optional<EmailAddress>& from) {
  if (!from) return std::optional<EmailAddress>{};
  if (same_address(from->email, account.email)) return std::optional<EmailAddress>{};
  for (const auto& alias : account.aliases) {
    if (!same_address(alias.email, from->email)) continue;
    EmailAddress sender;
    // Takes the alias's stored spelling, not the case the window sent.
    sender.email = alias.email;
    if (alias.name && !text::is_blank(*alias.name))
      sender.name = *alias.name;
    else
      sender.name = account.display_name;
    return std::optional<EmailAddress>(std::move(sender));
  }
  return fail_plain(from->email + " isn't one of this account's addresses");
}

}  // namespace qv::message
