// A live mail backend: IMAP or Microsoft Graph, shared by reference
// counting (std::shared_ptr<Provider>) between the registry and the
// operations that use it.
//
// The folder and message operations go through its one mail backend
// (`backend()`), sending and drafts through `outgoing()`, attachments
// through `attachments()`, the new-mail watcher through `inbox_watch()`,
// opening connections early through `open_ahead()`; the rest of the program
// does not ask which kind it is.
#pragma once

#include <memory>
#include <string>

#include "base/core/error.hpp"
#include "base/runtime/runtime.hpp"
#include "providers/account.hpp"
#include "providers/mail_backend.hpp"
#include "providers/open_ahead.hpp"
#include "providers/registry.hpp"

namespace qv::providers {

class OutgoingMail;      // providers/outgoing.hpp
class AttachmentSource;  // providers/attachment_source.hpp
class InboxWatch;        // providers/inbox_watch.hpp
struct ImapProvider;     // providers/imap/imap_provider.hpp
struct GraphProvider;    // providers/graph/graph_provider.hpp
struct ImapEnvironment;  // providers/imap/environment.hpp

class Provider {
 public:
  explicit Provider(std::shared_ptr<ImapProvider> p);
  explicit Provider(std::shared_ptr<GraphProvider> p);

  // The folder and message operations of this account, whatever its kind.
  // The shared pointer keeps the backend alive on its own.
  const std::shared_ptr<MailBackend>& backend() const { return backend_; }
  // Sending and drafts of this account.
  const std::shared_ptr<OutgoingMail>& outgoing() const { return outgoing_; }
  // Attachments of this account's messages.
  const std::shared_ptr<AttachmentSource>& attachments() const { return attachments_; }
  // Watching this account's Inbox for new mail.
  const std::shared_ptr<InboxWatch>& inbox_watch() const { return inbox_watch_; }
  // Opening this account's connections ahead of its first calls.
  const std::shared_ptr<OpenAhead>& open_ahead() const { return open_ahead_; }

 private:
  // The backend's own state stays out of sight above this folder; tests
  // look at it through their own accessor.
  friend struct ProviderAccess;
  std::shared_ptr<ImapProvider> imap_;
  std::shared_ptr<GraphProvider> graph_;

  std::shared_ptr<MailBackend> backend_;
  std::shared_ptr<OutgoingMail> outgoing_;
  std::shared_ptr<AttachmentSource> attachments_;
  std::shared_ptr<InboxWatch> inbox_watch_;
  std::shared_ptr<OpenAhead> open_ahead_;
};

// Builds the backend of an account record: Graph for "microsoft", IMAP for
// every other kind. No I/O.
std::shared_ptr<Provider> build_provider(const AccountSettings& account, const std::shared_ptr<ImapEnvironment>& env);

// The account's live provider, built on first use. The only error is
// AccountNotFound. Never holds the registry's lock and the account list's
// lock at once, nor any lock while building. A provider built from a record
// read before a removal of the entry (an edit, a new sign-in, a removed
// account) is not stored: the look-up starts again from the current record.
Task<Result<std::shared_ptr<Provider>>> provider_for_account(ProviderRegistry& providers, AccountDirectory& accounts,
                                                             const std::shared_ptr<ImapEnvironment>& env,
                                                             const std::string& account_id);

// Removes the account's entry (the account commands do this after they
// change or remove an account) and counts the removal. Operations holding
// the old provider finish with it.
Task<void> forget_provider(ProviderRegistry& providers, const std::string& account_id);

}  // namespace qv::providers
