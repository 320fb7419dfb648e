// The IMAP form of the mail backend: every operation on a pooled session
// under the pool's calling rule (one reconnect and retry after a lost
// connection), listings and changes on the primary session, folder lists and
// prefetches on the background one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "mail/flag_color.hpp"
#include "providers/imap/imap_provider.hpp"
#include "providers/mail_backend.hpp"

namespace qv::providers {

std::shared_ptr<MailBackend> make_imap_backend(std::shared_ptr<ImapProvider> provider);

// The STORE flag changes of one colour: the first change, then the removal
// (empty when nothing is removed). No colour clears \Flagged and the bits.
std::pair<std::string, std::string> flag_change_texts(std::optional<mail::FlagColor> color);

}  // namespace qv::providers
