// Sending and drafts, whatever the account's backend. An IMAP account
// submits over its SMTP server and keeps copies by APPEND; a Microsoft
// account goes through Graph, which files sent mail itself. The sender has
// been checked before any of this is called.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "mail/types.hpp"
#include "message/mime_builder.hpp"
#include "message/outgoing_message.hpp"
#include "net/smtp/client.hpp"
#include "providers/account.hpp"
#include "providers/mail_backend.hpp"

namespace qv::providers {

// A send whose outcome is unknown (no answer after the message went out):
// it is never repeated unasked, and the compose window asks before sending
// again.
inline constexpr const char* kMayHaveBeenSent = "The server did not confirm the message; it may have been sent.";
inline constexpr const char* kCantListAddresses = "This account can't list its addresses. Add them yourself.";
// The Sent folder a window names when it never learned the account's
// folders (no IMAP mailbox has an empty name): the copy goes to the folder
// whose role is Sent when it is filed.
inline constexpr const char* kSentByRole = "";
// Why a copy for Sent can't be filed while the account has no Sent folder,
// and what mends it (a folder named Sent takes the role).
inline constexpr const char* kNoSentFolder =
    "This account has no Sent folder on its mail server. Create a folder named Sent, and the copy is filed there.";

// Google's Gmail API endpoint (the send-as list of a Gmail account).
struct GmailApiSettings {
  std::string base = "https://gmail.googleapis.com";  // no trailing slash
  std::chrono::milliseconds timeout{30'000};          // one request
};

// What sending draws from outside the account: the SMTP client's settings,
// the message builder's environment and the Gmail API endpoint.
struct OutgoingServices {
  net::smtp::Settings smtp;
  message::BuildEnvironment build;
  GmailApiSettings gmail;
};

struct SendOutcome {
  // Why the copy in Sent is missing; the message went out all the same.
  std::optional<AppError> sent_copy_failure;
  // The copy that was to be filed, when the server could not be reached
  // (the bytes that went, and their Message-ID), for file_waiting_copy to
  // file later.
  std::string unfiled_bytes = {};
  std::optional<std::string> unfiled_message_id = std::nullopt;
};

struct SavedDraft {
  std::string id;  // the Graph message id, or the UID in decimal
  // Why the draft this one replaces is still there; the new one is saved.
  std::optional<AppError> previous_kept;
  // An IMAP draft's folder's UIDVALIDITY that `id` was given under.
  std::optional<uint32_t> uid_validity = std::nullopt;
  // An earlier attempt of this save lost its answer and was not found, so
  // the save stored the draft again: that attempt's copy, with the same
  // Message-ID, may still land.
  bool attempt_lost = false;
};

// The drafts that carry one Message-ID, oldest first, and the UIDVALIDITY
// of the IMAP folder they were found in (the identity they are removed by).
struct FoundDrafts {
  std::vector<std::string> ids;
  std::optional<uint32_t> uid_validity;
};

// A Message-ID names a message only when exactly one message of the folder
// carries it: two drafts with one Message-ID (a copy another client made
// to write a second version keeps it) are both named by it, so neither is.
inline constexpr const char* kMessageIdNotUnique =
    "More than one message in its folder has its Message-ID, so which one is meant can't be told";
// The one id found; none when no message carries the Message-ID; fails
// with kMessageIdNotUnique when several do.
inline Result<std::optional<std::string>> only_message(const FoundDrafts& found) {
  if (found.ids.size() > 1) return fail_plain(kMessageIdNotUnique);
  if (found.ids.empty()) return std::optional<std::string>();
  return std::optional<std::string>(found.ids.front());
}

// What a save that replaces a draft in place (Graph) changes of its
// attachments: those the draft held before, by id, go once the `added` ones
// the save puts on are all there. The save tells it before it puts the
// first one on, so that a save cut off on its way (the app's end, a crash)
// is settled at the next start (settle_replaced_attachments).
struct ReplacedAttachments {
  std::vector<std::string> before;
  size_t added = 0;
};
using BeforeReplacing = std::function<void(const ReplacedAttachments&)>;

class OutgoingMail {
 public:
  virtual ~OutgoingMail() = default;

  // Sends the message. `sent_folder_id` names where an IMAP account files
  // its copy (none: no copy; kSentByRole: the folder whose role is Sent);
  // Graph files it itself.
  virtual Task<Result<SendOutcome>> send(const OutgoingAccount& account, const message::OutgoingMessage& message,
                                         const std::optional<std::string>& sent_folder_id,
                                         const OutgoingServices& services) = 0;

  // Keeps the message as a draft and removes the one it replaces (Graph
  // updates that one in place). `listed` is the UIDVALIDITY the replaced
  // (or deleted) draft's id was listed under, when known: an IMAP drafts
  // folder that reports another keeps that draft (see MailBackend). A save
  // that replaces a draft's attachments in place calls `replacing` first.
  virtual Task<Result<SavedDraft>> save_draft(const OutgoingAccount& account, const message::OutgoingMessage& message,
                                              const std::string& drafts_folder_id,
                                              const std::optional<std::string>& replace_id,
                                              const std::optional<std::string>& trash_folder_id,
                                              const OutgoingServices& services, std::optional<uint32_t> listed,
                                              const BeforeReplacing& replacing) = 0;

  // A save that replaced the draft's attachments in place and was cut off
  // (it had told `replaced`): once the new ones are all on the draft, the
  // ones it held before go; while they are not, the ones that came go, so
  // the draft holds each attachment of its last whole save once. A draft
  // that holds none of the old ones any more is settled as it is, and so
  // is a draft that is gone. Backends that replace a draft by a new copy
  // have nothing of the kind to settle.
  virtual Task<Result<void>> settle_replaced_attachments(const std::string& draft_id,
                                                         const ReplacedAttachments& replaced) {
    (void)draft_id;
    (void)replaced;
    co_return Result<void>{};
  }

  // The id of a draft in the drafts folder whose Message-ID is
  // `message_id` (the newest, when several have it); none when none has it.
  // How a save that ended unconfirmed is settled by the window's next save.
  virtual Task<Result<std::optional<std::string>>> find_draft(const std::string& drafts_folder_id,
                                                              const std::string& message_id) = 0;

  // Whether a draft id means something only with its folder's UIDVALIDITY
  // (an IMAP UID), rather than on its own (a Graph id).
  virtual bool ids_need_uid_validity() const { return false; }

  // Every draft whose Message-ID is `message_id`. A backend that can only
  // name the newest answers that one.
  virtual Task<Result<FoundDrafts>> find_drafts(const std::string& drafts_folder_id, const std::string& message_id) {
    auto found = co_await find_draft(drafts_folder_id, message_id);
    if (!found) co_return fail(std::move(found).error());
    FoundDrafts out;
    if (*found) out.ids.push_back(std::move(**found));
    co_return out;
  }

  virtual Task<Result<void>> delete_draft(const std::string& drafts_folder_id, const std::string& draft_id,
                                          const std::optional<std::string>& trash_folder_id,
                                          std::optional<uint32_t> listed) = 0;

  // Files a sent message's copy that could not be filed when it went: once,
  // never twice (a copy with its Message-ID already in `folder` is left as
  // it is), in the account's Sent as it is now: `folder` while it is there,
  // else (and for kSentByRole) the folder whose role is Sent; fails with
  // kNoSentFolder when there is none. Only a backend that files copies
  // itself (IMAP) has any.
  virtual Task<Result<void>> file_waiting_copy(const std::string& folder, const std::string& bytes,
                                               const std::string& message_id) {
    (void)folder;
    (void)bytes;
    (void)message_id;
    co_return fail_plain("This account files its sent mail itself");
  }

  // The extra addresses the account's server lets it send from, in the
  // order their source gives them: a Microsoft mailbox's "smtp:" proxy
  // addresses, or the verified send-as aliases of a Gmail account signed in
  // with OAuth. Any other account fails with kCantListAddresses.
  virtual Task<Result<std::vector<mail::EmailAddress>>> send_addresses(const OutgoingServices& services) = 0;
};

}  // namespace qv::providers
