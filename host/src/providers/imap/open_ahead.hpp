// Opening an IMAP account's pooled sessions ahead of its first operations.
#pragma once

#include <memory>

#include "base/runtime/runtime.hpp"
#include "providers/imap/imap_provider.hpp"
#include "providers/open_ahead.hpp"

namespace qv::providers {

// Folder listing goes through the background session, the message list
// through the primary one: the background one is opened first, and the
// primary one only once that login succeeded, so that a changed password
// costs the server one failed login here, not two (servers lock accounts
// after a few). A slot that holds a live session keeps it.
Task<void> open_sessions_ahead(std::shared_ptr<ImapProvider> imap);

// The open-ahead port of an IMAP account: open_sessions_ahead.
std::shared_ptr<OpenAhead> make_imap_open_ahead(std::shared_ptr<ImapProvider> imap);

}  // namespace qv::providers
