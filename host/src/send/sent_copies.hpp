// Sent copies waiting to be filed. A message that went over SMTP while its
// account's IMAP server could not take the copy for Sent (unreachable, or
// the APPEND refused for now) is the person's one record of what they sent:
// its bytes are kept on disk, one file per copy in "sent-copies-waiting" of
// the cache folder, and filed once the server answers again, at the next
// start too. A copy is filed once, never twice: before each APPEND the Sent
// folder is searched for its Message-ID (an earlier try may have stored it
// and lost the answer, or the app ended before its file went), and its file
// goes only once the copy is in Sent. A copy goes to the account's Sent as
// it is when it is filed: the folder the window named while it is there,
// else the folder whose role is Sent (another client may have renamed the
// one named), found by that role also when the window never learned the
// account's folders. The main window is told whose copies wait
// ("sent-copies-waiting" with one record per copy: its account, its subject,
// and why it can't be filed when waiting will not file it; the command
// sent_copies_waiting for a page that starts listening). A copy of an
// account that was removed goes with it. The files hold the message as it
// went and nothing secret.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/runtime/runtime.hpp"
#include "send/delivery.hpp"

namespace qv {
class BackgroundTasks;
}

namespace qv::send {

struct WaitingCopy {
  std::string account_id;
  // The folder the window named; empty: the account's Sent, found by its
  // role when the copy is filed (providers::kSentByRole).
  std::string folder_id;
  std::string message_id;  // with its angle brackets
  std::string bytes;       // the message as it went (without Bcc)
  std::filesystem::path file;
  std::string subject = {};  // for the window's notice only, never logged
  // Why the last try did not file it, when waiting for the server will not
  // (no Sent folder, a refusal); none while the server is only unreachable.
  std::optional<std::string> problem = std::nullopt;
};

// What the main window is told of one waiting copy:
// {"accountId", "subject", "problem"}.
struct WaitingNotice {
  std::string account_id;
  std::string subject;
  std::optional<std::string> problem;
};
constexpr std::string_view record_name(const WaitingNotice&) { return "WaitingSentCopy"; }
template <class W>
void describe(const WaitingNotice& n, W& w) {
  w.member("accountId", n.account_id);
  w.member("subject", n.subject);
  w.member("problem", n.problem);
}

inline constexpr const char* kSentCopiesWaitingEvent = "sent-copies-waiting";

class SentCopies {
 public:
  // `dir`: where the copies are kept (none: in memory only).
  explicit SentCopies(std::optional<std::filesystem::path> dir) : dir_(std::move(dir)) {}

  // The copies earlier runs left: read once, at start.
  void load();
  // Keeps a copy: on disk before it returns (logged when it cannot be).
  void keep(const WaitingCopy& copy);
  // The copy is in Sent, or its account went: its file goes.
  void done(const WaitingCopy& copy);
  // Says why the copy is not filed (none: only the server's absence).
  void problem(const WaitingCopy& copy, std::optional<std::string> why);
  std::vector<WaitingCopy> waiting() const;
  size_t count() const;
  // What the main window is told, one record per copy, oldest first.
  std::vector<WaitingNotice> notices() const;

  // The context the filing loop works with (keep_filing).
  void filing_with(const SendContext& c);
  SendContext filing_context() const;

  // Called with the notices after every change.
  void on_change(std::function<void(const std::vector<WaitingNotice>&)> fn);
  // Whether the caller is to start the filing loop (none runs); and, with
  // the lock, whether the loop may end (nothing waits).
  bool loop_starts();
  bool loop_ends();

 private:
  void changed();
  const std::optional<std::filesystem::path> dir_;
  mutable std::mutex m_;
  std::vector<WaitingCopy> copies_;
  std::function<void(const std::vector<WaitingNotice>&)> on_change_;
  SendContext filing_;
  bool looping_ = false;
  bool loaded_ = false;
};

// "sent-copies-waiting" in the cache folder; none when it has none.
std::optional<std::filesystem::path> sent_copies_dir(AppHandle& app);
// The app's record, made on first use (loading what earlier runs left and
// telling the window labelled `told`, the main window, of every change).
std::shared_ptr<SentCopies> sent_copies(AppHandle& app, std::string_view told);

// Files every waiting copy it can, once. The caller keeps both alive until
// it ends.
Task<void> file_waiting_copies(const SendContext& c, SentCopies& copies);
// The filing loop keep_filing starts, with the context it was given: a
// pass, then one every `sent_copy_retry` until nothing waits or the app ends.
Task<void> file_while_waiting(SentCopies* copies, BackgroundTasks* tasks);
// Starts filing unless it runs: a pass now, then one every
// `sent_copy_retry` of the send services while copies wait.
void keep_filing(AppHandle& app, const SendContext& c, const std::shared_ptr<SentCopies>& copies);

}  // namespace qv::send
