/*
 * Carries out a compose window's Send. account_for_sender finds the account and replaces the
 * message's From with the sender check's answer, account_provider gets the account's live
 * provider, and deliver_message picks the route from that provider. A Graph account sends through
 * Graph, which files the sent message itself. Any other account builds the MIME bytes, logs in to
 * SMTP with an OAuth token or the stored password, submits, and then appends those same bytes to
 * Sent. A failed Sent copy is only logged, because the message has already gone.
 */
#include "send/send_command.hpp"
#include "base/core/log.hpp"

#include <cstdio>

#include "state/accounts.hpp"
#include "state/app_state.hpp"
#include "accounts/mail_states.hpp"
#include "providers/imap/pool.hpp"
#include "providers/provider.hpp"
#include "message/from_address.hpp"
#include "send/graph_outgoing.hpp"
#include "send/smtp_submit.hpp"

namespace qv::send {

namespace {

// Maps the account's configured security to the SMTP client's own enum, one case for each
// enumerator.
smtp::Security smtp_security(Security s) {
  switch (s) {
    case Security::Tls: return smtp::Security::Tls;
    case Security::StartTls: return smtp::Security::StartTls;
    case Security::None: return smtp::Security::None;
  }
  // Reached only for a value outside the three enumerators; such a value is submitted with TLS.
  return smtp::Security::Tls;
}

// APPENDs the sent bytes to the Sent folder under the pool's calling rule:
// one reconnect and a second APPEND after a connection failure, the slot
// marked broken when that fails likewise.
Task<Result<void>> file_sent_copy(providers::ImapProvider& p, const std::string& folder, const std::string& bytes) {
  // The lambda captures `folder` and `bytes` by reference, which is sound because the caller
  // awaits this whole call.
  co_return co_await providers::with_imap_session<void>(
      p, p.primary, [&](providers::ImapSession& s) -> Task<Result<void>> {
        auto r = co_await s.append(folder, "\\Seen", bytes);
        // IMAP errors are turned into AppError so that they match the Result type of the command.
        if (!r) co_return fail(r.error().to_app_error());
        co_return Result<void>{};
      });
}

}  // namespace

Task<Result<std::shared_ptr<providers::Provider>>> account_provider(const SendContext& c,
                                                                   const std::string& account_id) {
  AccountListDirectory directory(c.state);
  co_return co_await providers::provider_for_account(c.state->providers, directory, c.mail->imap, account_id);
}

Task<Result<std::optional<AccountConfig>>> account_for_sender(AppState& state, const std::string& id,
                                                              OutgoingMessage& message) {
  // An unknown account is not a failure here; the empty optional lets deliver_message report it
  // after the provider look-up.
  std::optional<AccountConfig> account = co_await find_account(state, id);
  if (!account) co_return std::optional<AccountConfig>{};
  SenderAccount sender{account->email, account->display_name, account->aliases};
  auto from = check_from_address(sender, message.from);
  if (!from) co_return fail(std::move(from).error());
  message.from = std::move(*from);
  co_return account;
}

Task<Result<json::Value>> deliver_message(SendContext c, std::string account_id, OutgoingMessage message,
                                          std::optional<std::string> sent_folder_id) {
  auto checked = co_await account_for_sender(*c.state, account_id, message);
  if (!checked) co_return fail(std::move(checked).error());
  std::optional<AccountConfig> account = std::move(*checked);
  // When the SMTP host is one that files sent mail on its own, the Sent folder is dropped, so the
  // APPEND at the end is skipped and no second copy appears.
  if (account && account->smtp && server_files_sent_mail(account->smtp->host)) sent_folder_id.reset();

  auto provider = co_await account_provider(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());

  // The registry found the account, so it was only added after the first
  // look-up: treat it as unknown rather than send without a sender check.
  if (!account) co_return fail(AppError::account_not_found(account_id));

  if (auto graph = (*provider)->graph_ptr()) {
    // Graph files the sent message itself; the Sent folder plays no part.
    std::shared_ptr<providers::GraphProvider> keep = *graph;
    if (auto sent = co_await graph_send_message(*keep, message); !sent) co_return fail(std::move(sent).error());
    co_return json::Value(nullptr);
  }

  // Any provider that is not Graph is taken here as IMAP; the shared_ptr keeps it alive across the
  // awaits below.
  std::shared_ptr<providers::ImapProvider> imap = *(*provider)->imap_ptr();
  if (!account->smtp) co_return fail_plain("SMTP server not configured");

  auto built = build_mime_message(BuilderAccount{account->email, account->display_name}, message, false,
                                  c.send->build);
  if (!built) co_return fail(std::move(built).error());

  SmtpSubmission submission;
  submission.server = smtp::Server{account->smtp->host, account->smtp->port, smtp_security(account->smtp->security)};
  // The SMTP login is the configured username, or the account's email when no username is set.
  submission.login_name = account->username ? *account->username : account->email;
  // OAuth accounts authenticate to SMTP with a fresh access token; all others use the password
  // stored under the account id.
  if (imap->oauth) {
    auto token = co_await imap->oauth->access_token();
    if (!token) co_return fail(std::move(token).error());
    submission.secret = std::move(*token);
    submission.oauth = true;
  } else {
    auto password = co_await imap->env->credentials->stored_password(account->id);
    if (!password) co_return fail(std::move(password).error());
    submission.secret = std::move(*password);
  }

  // An SMTP failure fails the command before anything is filed, so Sent never holds a message that
  // did not go.
  if (auto sent = co_await submit_over_smtp(submission, *built, c.send->smtp); !sent)
    co_return fail(std::move(sent).error());

  // This runs only after SMTP accepted the message, and it appends the exact bytes that were
  // submitted.
  if (sent_folder_id) {
    if (auto copy = co_await file_sent_copy(*imap, *sent_folder_id, built->bytes); !copy)
      log::line("[send] {}: couldn't file a copy in {}: {}", account->email, *sent_folder_id, copy.error().display());
  }
  co_return json::Value(nullptr);
}

}  // namespace qv::send
