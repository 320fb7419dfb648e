// The IMAP mailbox and message operations: each runs on one logged-in
// session that its caller holds (a pooled slot under the calling rule), and
// selects its own folder, so it can run again on a new session.
//
// Message ids from the interface reach a command only as decimal UIDs: an
// id that is not one fails the operation before anything is sent.
// Unsolicited FETCH responses (another client's flag change, a new
// message's announcement) are never taken for the answer of a command:
// every FETCH reader keeps only the responses inside the set it asked for
// and carrying the items it asked for.
#pragma once

#include "providers/imap/exchange.hpp"
#include "providers/imap/folder_changes.hpp"
#include "providers/imap/folder_listing.hpp"
#include "providers/imap/message_changes.hpp"
#include "providers/imap/message_fetch.hpp"
#include "providers/imap/message_listing.hpp"
