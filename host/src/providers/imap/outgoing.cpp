#include "providers/imap/outgoing.hpp"

#include "providers/imap/drafts.hpp"
#include "providers/imap/folder_listing.hpp"
#include "providers/imap/gmail_send_as.hpp"
#include "providers/imap/pool.hpp"
#include "providers/imap/smtp_submit.hpp"

namespace qv::providers {

namespace {

net::smtp::Security smtp_security(Security s) {
  switch (s) {
    case Security::Tls:
      return net::smtp::Security::Tls;
    case Security::StartTls:
      return net::smtp::Security::StartTls;
    case Security::None:
      return net::smtp::Security::None;
  }
  return net::smtp::Security::Tls;
}

// Whether the message with `message_id` is in `folder`. Without an id the
// question has no answer, and the caller must not append again.
Task<Result<std::optional<uint32_t>>> find_appended(ImapSession& s, const std::string& folder,
                                                    const std::optional<std::string>& message_id) {
  if (!message_id) co_return fail_plain("The message has no Message-ID to look for");
  co_return co_await newest_with_message_id(s, folder, *message_id);
}

// The account's Sent as the server lists its folders now: `named` while it
// is there, else the folder whose role is Sent; none when neither is.
Task<Result<std::optional<std::string>>> sent_folder_now(ImapProvider& p, const std::string& named) {
  co_return co_await with_imap_session<std::optional<std::string>>(
      p, p.primary, [&](ImapSession& s) -> Task<Result<std::optional<std::string>>> {
        auto folders = co_await imap_list_folders(s);
        if (!folders) co_return fail(std::move(folders).error());
        std::optional<std::string> by_role;
        for (const auto& f : *folders) {
          if (!f.selectable) continue;
          if (!named.empty() && f.id == named) co_return std::optional<std::string>(f.id);
          if (f.role == mail::FolderRole::Sent && !by_role) by_role = f.id;
        }
        co_return by_role;
      });
}

class ImapOutgoing final : public OutgoingMail {
 public:
  explicit ImapOutgoing(std::shared_ptr<ImapProvider> p) : p_(std::move(p)) {}

  Task<Result<SendOutcome>> send(const OutgoingAccount& account, const message::OutgoingMessage& message,
                                 const std::optional<std::string>& sent_folder_id,
                                 const OutgoingServices& services) override {
    if (!account.smtp) co_return fail_plain("SMTP server not configured");
    auto built = message::build_mime_message(message::BuilderAccount{account.email, account.display_name}, message,
                                             false, services.build);
    if (!built) co_return fail(std::move(built).error());

    SmtpSubmission submission;
    submission.server =
        net::smtp::Server{account.smtp->host, account.smtp->port, smtp_security(account.smtp->security)};
    submission.login_name = account.username ? *account.username : account.email;
    if (p_->oauth) {
      auto token = co_await p_->oauth->access_token();
      if (!token) co_return fail(std::move(token).error());
      submission.secret = std::move(*token);
      submission.oauth = true;
    } else {
      auto password = co_await p_->env->credentials->stored_password(p_->account.id);
      if (!password) co_return fail(std::move(password).error());
      submission.secret = std::move(*password);
    }

    if (auto sent = co_await submit_over_smtp(submission, *built, services.smtp); !sent)
      co_return fail(std::move(sent).error());

    SendOutcome outcome;
    // Made before the co_await: GCC 12 destroys temporaries converted inside
    // a co_await expression twice.
    const std::optional<std::string> message_id = built->message_id;
    if (sent_folder_id && !server_files_sent_mail(account.smtp->host)) {
      if (auto copy = co_await file_new_copy(*sent_folder_id, built->bytes, message_id); !copy) {
        // The server could not be reached: the copy can be filed later. A
        // server's refusal is its answer, and is only reported.
        if (copy.error().is_connection_error()) {
          outcome.unfiled_bytes = std::move(built->bytes);
          outcome.unfiled_message_id = message_id;
        }
        outcome.sent_copy_failure = std::move(copy).error();
      }
    }
    co_return outcome;
  }

  Task<Result<SavedDraft>> save_draft(const OutgoingAccount& account, const message::OutgoingMessage& message,
                                      const std::string& drafts_folder_id, const std::optional<std::string>& replace_id,
                                      const std::optional<std::string>& trash_folder_id,
                                      const OutgoingServices& services, std::optional<uint32_t> listed,
                                      const BeforeReplacing&) override {
    auto built = message::build_mime_message(message::BuilderAccount{account.email, account.display_name}, message,
                                             true, services.build);
    if (!built) co_return fail(std::move(built).error());
    // The builder gives every message a Message-ID, by which the draft can be
    // found again when the server names no UID.
    const std::optional<std::string> message_id = built->message_id;
    auto uid = co_await append_draft(*p_, drafts_folder_id, built->bytes, message_id);
    if (!uid) co_return fail(std::move(uid).error());

    SavedDraft saved{std::move(uid->uid), std::nullopt, uid->uid_validity, uid->attempt_lost};
    if (replace_id && *replace_id != saved.id) {
      if (auto removed = co_await imap_delete_draft(*p_, drafts_folder_id, *replace_id, trash_folder_id, listed);
          !removed)
        saved.previous_kept = std::move(removed).error();
    }
    co_return saved;
  }

  Task<Result<std::optional<std::string>>> find_draft(const std::string& drafts_folder_id,
                                                      const std::string& message_id) override {
    co_return co_await with_imap_session<std::optional<std::string>>(
        *p_, p_->primary, [&](ImapSession& s) -> Task<Result<std::optional<std::string>>> {
          auto found = co_await newest_with_message_id(s, drafts_folder_id, message_id);
          if (!found) co_return fail(std::move(found).error());
          if (!*found) co_return std::optional<std::string>{};
          co_return std::optional<std::string>(std::to_string(**found));
        });
  }

  bool ids_need_uid_validity() const override { return true; }

  Task<Result<FoundDrafts>> find_drafts(const std::string& drafts_folder_id, const std::string& message_id) override {
    co_return co_await with_imap_session<FoundDrafts>(
        *p_, p_->primary, [&](ImapSession& s) -> Task<Result<FoundDrafts>> {
          auto found = co_await uids_with_message_id_listed(s, drafts_folder_id, message_id);
          if (!found) co_return fail(std::move(found).error());
          FoundDrafts out{{}, found->uid_validity};
          for (uint32_t uid : found->uids) out.ids.push_back(std::to_string(uid));
          co_return out;
        });
  }

  Task<Result<void>> delete_draft(const std::string& drafts_folder_id, const std::string& draft_id,
                                  const std::optional<std::string>& trash_folder_id,
                                  std::optional<uint32_t> listed) override {
    co_return co_await imap_delete_draft(*p_, drafts_folder_id, draft_id, trash_folder_id, listed);
  }

  Task<Result<void>> file_waiting_copy(const std::string& folder, const std::string& bytes,
                                       const std::string& message_id) override {
    std::optional<AppError> refused;
    if (!folder.empty()) {
      auto filed = co_await file_once(folder, bytes, message_id);
      // Filed, or the server is not there to ask where its Sent is now.
      if (filed || filed.error().is_connection_error()) co_return filed;
      refused = std::move(filed).error();
    }
    // The folder named may be gone (another client renamed it), or the
    // window never learned it: the account's Sent as the server lists it.
    auto now = co_await sent_folder_now(*p_, folder);
    if (!now) co_return fail(std::move(now).error());
    if (!*now) co_return fail_plain(kNoSentFolder);
    // Still there, and it refused the copy: its answer is the reason.
    if (refused && **now == folder) co_return fail(std::move(*refused));
    const std::string target = **now;
    co_return co_await file_once(target, bytes, message_id);
  }

  // The copy of a message that just went: in `folder`, or for kSentByRole
  // in the folder whose role is Sent (none when the account has none, as a
  // window that knows its folders names none).
  Task<Result<void>> file_new_copy(const std::string& folder, const std::string& bytes,
                                   const std::optional<std::string>& message_id) {
    if (folder != kSentByRole) co_return co_await file_sent_copy(*p_, folder, bytes, message_id);
    auto found = co_await sent_folder_now(*p_, folder);
    if (!found) co_return fail(std::move(found).error());
    if (!*found) co_return Result<void>{};
    const std::string target = **found;
    co_return co_await file_sent_copy(*p_, target, bytes, message_id);
  }

  // Files the copy in `folder` unless it is there: an earlier try may have
  // stored it and lost the answer, or the app ended before the copy's file
  // went.
  Task<Result<void>> file_once(const std::string& folder, const std::string& bytes, const std::string& message_id) {
    auto found = co_await with_imap_session<bool>(*p_, p_->primary, [&](ImapSession& s) -> Task<Result<bool>> {
      auto f = co_await newest_with_message_id(s, folder, message_id);
      if (!f) co_return fail(std::move(f).error());
      co_return f->has_value();
    });
    if (!found) co_return fail(std::move(found).error());
    if (*found) co_return Result<void>{};
    const std::optional<std::string> id = message_id;
    co_return co_await file_sent_copy(*p_, folder, bytes, id);
  }

  // Only a Gmail account signed in with OAuth can ask the Gmail API.
  Task<Result<std::vector<mail::EmailAddress>>> send_addresses(const OutgoingServices& services) override {
    if (p_->account.kind == AccountKind::Gmail && p_->oauth) co_return co_await gmail_send_as(*p_, services.gmail);
    co_return fail_plain(kCantListAddresses);
  }

 private:
  std::shared_ptr<ImapProvider> p_;
};

}  // namespace

std::shared_ptr<OutgoingMail> make_imap_outgoing(std::shared_ptr<ImapProvider> provider) {
  return std::make_shared<ImapOutgoing>(std::move(provider));
}

Task<Result<void>> file_sent_copy(ImapProvider& p, const std::string& folder, const std::string& bytes,
                                  const std::optional<std::string>& message_id) {
  co_return co_await with_imap_session_checked<void>(
      p, p.primary,
      [&](ImapSession& s) -> Task<Result<void>> {
        auto r = co_await s.append(folder, "\\Seen", bytes);
        if (!r) co_return fail(std::move(r).error().to_app_error());
        co_return Result<void>{};
      },
      [&](ImapSession& s) -> Task<Result<bool>> {
        auto found = co_await find_appended(s, folder, message_id);
        if (!found) co_return fail(std::move(found).error());
        co_return found->has_value();
      });
}

Task<Result<AppendedDraft>> append_draft(ImapProvider& p, const std::string& folder, const std::string& bytes,
                                         const std::optional<std::string>& message_id) {
  unsigned attempts = 0;
  auto appended = co_await with_imap_session_checked<DraftUid>(
      p, p.primary,
      [&](ImapSession& s) {
        ++attempts;
        return imap_save_draft(s, folder, bytes, message_id);
      },
      [&](ImapSession& s) -> Task<Result<std::optional<DraftUid>>> {
        // Without an id the question has no answer: never append again.
        if (!message_id) co_return fail_plain("The message has no Message-ID to look for");
        auto found = co_await uids_with_message_id_listed(s, folder, *message_id);
        if (!found) co_return fail(std::move(found).error());
        if (found->uids.empty()) co_return std::optional<DraftUid>{};
        co_return std::optional<DraftUid>(DraftUid{std::to_string(found->uids.back()), found->uid_validity});
      });
  if (!appended) co_return fail(std::move(appended).error());
  co_return AppendedDraft{std::move(appended->uid), appended->uid_validity, attempts > 1};
}

}  // namespace qv::providers
