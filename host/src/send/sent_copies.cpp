/*
 * Keeps the Sent copies that wait to be filed, both in memory and as one JSON file per copy, and
 * files them. SentCopies guards its list with one mutex, and each change ends in changed(), which
 * passes fresh notices to the on_change callback outside the lock. sent_copies creates the app's
 * single record, connects the event and loads what earlier runs left. keep_filing starts
 * file_while_waiting only when no loop is running, guarded by loop_starts and loop_ends. That loop
 * runs file_waiting_copies passes, pausing `sent_copy_retry` between them, until the list is empty
 * or the background tasks stop. Copies are matched by account, folder and Message-ID.
 */
#include "send/sent_copies.hpp"

#include <algorithm>

#include "base/core/log.hpp"
#include "base/json/describe.hpp"
#include "base/json/json.hpp"
#include "base/runtime/background.hpp"
#include "base/util/base64.hpp"
#include "base/util/uuid.hpp"
#include "platform/files.hpp"
#include "providers/outgoing.hpp"
#include "providers/provider.hpp"
#include "send/delivery.hpp"
#include "state/account_presence.hpp"

namespace qv::send {

namespace fs = std::filesystem;

namespace {

// {"accountId", "folderId", "messageId", "bytes": Base64, "subject"}; a
// file an earlier version wrote has no subject.
std::string copy_text(const WaitingCopy& c) {
  // The bytes are stored as Base64 so a binary message fits in a JSON string; the file path is not
  // stored, because it is the file's own name.
  json::Value v = json::Value::object();
  v["accountId"] = c.account_id;
  v["folderId"] = c.folder_id;
  v["messageId"] = c.message_id;
  v["bytes"] = base64_encode(c.bytes);
  v["subject"] = c.subject;
  return json::to_compact(v);
}

// All four of accountId, folderId, messageId and bytes must be strings, and the bytes must pass
// strict Base64 decoding, or the text is rejected; a missing subject becomes empty.
std::optional<WaitingCopy> read_copy(std::string_view text) {
  auto v = json::parse(text);
  if (!v || !v->is_object()) return std::nullopt;
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto it = v->find(key);
    if (it == v->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto account = text_of("accountId"), folder = text_of("folderId"), id = text_of("messageId"),
       bytes = text_of("bytes");
  if (!account || !folder || !id || !bytes) return std::nullopt;
  auto decoded = base64_decode_strict(*bytes);
  if (!decoded) return std::nullopt;
  return WaitingCopy{std::move(*account),
                     std::move(*folder),
                     std::move(*id),
                     std::move(*decoded),
                     {},
                     text_of("subject").value_or("")};
}

// Bytes, subject, problem and file are left out of the comparison, so two records of the same copy
// count as one.
bool same(const WaitingCopy& a, const WaitingCopy& b) {
  return a.account_id == b.account_id && a.folder_id == b.folder_id && a.message_id == b.message_id;
}

}  // namespace

// `loaded_` is set under the lock before the directory is read, so a second call returns at once
// while the slow disk work runs unlocked.
void SentCopies::load() {
  {
    std::lock_guard g(m_);
    if (loaded_ || !dir_) return;
    loaded_ = true;
  }
  std::error_code ec;
  std::vector<WaitingCopy> found;
  // The loop stops at the first directory error, so a missing folder simply yields no copies.
  for (fs::directory_iterator it(*dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path file = it->path();
    if (file.extension() != ".json") continue;
    auto text = platform::read_own_file(file);
    // A file that cannot be read is skipped on this run without being marked.
    if (!text) continue;
    auto copy = read_copy(*text);
    if (!copy) {
      // Not a copy as this record writes one: kept, never removed.
      platform::did_not_read(file);
      continue;
    }
    copy->file = file;
    found.push_back(std::move(*copy));
  }
  {
    std::lock_guard g(m_);
    // A copy that keep() added in this run before load finished is not added a second time.
    for (auto& c : found)
      if (std::none_of(copies_.begin(), copies_.end(), [&](const WaitingCopy& k) { return same(k, c); }))
        copies_.push_back(std::move(c));
  }
  changed();
}

void SentCopies::keep(const WaitingCopy& kept) {
  WaitingCopy copy = kept;
  if (dir_) {
    // A fresh UUID names each file, so two copies never share one.
    copy.file = *dir_ / (new_uuid_v4() + ".json");
    auto made = platform::create_dirs(*dir_);
    // The write is attempted only if the folder was created; otherwise the create_dirs error
    // stands as the result.
    auto written = made ? platform::write_atomic(copy.file, copy_text(copy)) : made;
    // Still kept for this run: filed while the app runs, only not after a restart.
    if (!written) {
      log::line("[send] {}: couldn't keep a waiting Sent copy on disk: {}", log::account(copy.account_id),
                written.error().message);
      // With an empty path, done() will not try to remove a file that was never written.
      copy.file.clear();
    }
  }
  {
    std::lock_guard g(m_);
    // Copies are appended at the end, which keeps notices() oldest first.
    copies_.push_back(std::move(copy));
  }
  changed();
}

void SentCopies::done(const WaitingCopy& copy) {
  if (!copy.file.empty()) {
    // If the file cannot be removed, this is logged and the copy still leaves memory.
    if (auto gone = platform::remove_own_file(copy.file); !gone)
      log::line("[send] {}: couldn't remove a filed Sent copy's record: {}", log::account(copy.account_id),
                gone.error().message);
  }
  {
    std::lock_guard g(m_);
    std::erase_if(copies_, [&](const WaitingCopy& c) { return same(c, copy); });
  }
  changed();
}

void SentCopies::problem(const WaitingCopy& copy, std::optional<std::string> why) {
  {
    std::lock_guard g(m_);
    auto it = std::find_if(copies_.begin(), copies_.end(), [&](const WaitingCopy& c) { return same(c, copy); });
    // No event is sent for a copy that is gone or whose reason has not changed, so repeated passes
    // that fail the same way stay quiet.
    if (it == copies_.end() || it->problem == why) return;
    it->problem = std::move(why);
  }
  changed();
}

std::vector<WaitingNotice> SentCopies::notices() const {
  std::lock_guard g(m_);
  std::vector<WaitingNotice> out;
  out.reserve(copies_.size());
  for (const auto& c : copies_) out.push_back({c.account_id, c.subject, c.problem});
  return out;
}

std::vector<WaitingCopy> SentCopies::waiting() const {
  std::lock_guard g(m_);
  // Returns a snapshot, so a filing pass can iterate without the lock while keep and done change
  // the list.
  return copies_;
}

size_t SentCopies::count() const {
  std::lock_guard g(m_);
  return copies_.size();
}

void SentCopies::filing_with(const SendContext& c) {
  std::lock_guard g(m_);
  filing_ = c;
}

SendContext SentCopies::filing_context() const {
  std::lock_guard g(m_);
  return filing_;
}

void SentCopies::on_change(std::function<void(const std::vector<WaitingNotice>&)> fn) {
  std::lock_guard g(m_);
  on_change_ = std::move(fn);
}

bool SentCopies::loop_starts() {
  std::lock_guard g(m_);
  if (looping_) return false;
  looping_ = true;
  return true;
}

// The emptiness check and the reset happen under one lock, so a copy added later sees `looping_`
// false and keep_filing starts a new loop.
bool SentCopies::loop_ends() {
  std::lock_guard g(m_);
  if (!copies_.empty()) return false;
  looping_ = false;
  return true;
}

// The callback is copied under the lock and called outside it, because notices() takes the same
// lock.
void SentCopies::changed() {
  std::function<void(const std::vector<WaitingNotice>&)> fn;
  {
    std::lock_guard g(m_);
    fn = on_change_;
  }
  if (fn) fn(notices());
}

std::optional<fs::path> sent_copies_dir(AppHandle& app) {
  auto dir = app.cache_dir();
  if (!dir) return std::nullopt;
  return *dir / "sent-copies-waiting";
}

// manage() accepts only one record, and only that record gets the callback and the load; every
// caller returns the registered one. The callback captures `app` by reference.
std::shared_ptr<SentCopies> sent_copies(AppHandle& app, std::string_view told) {
  if (auto s = app.state<SentCopies>()) return s;
  auto made = std::make_shared<SentCopies>(sent_copies_dir(app));
  // Two first calls at once: the registry keeps the first, both use it.
  if (app.states().manage(made)) {
    made->on_change([&app, window = std::string(told)](const std::vector<WaitingNotice>& n) {
      app.emit_to(window, kSentCopiesWaitingEvent, json::to_value(n));
    });
    made->load();
  }
  return app.state<SentCopies>();
}

Task<void> file_waiting_copies(const SendContext& c, SentCopies& copies) {
  // A copy kept during this pass waits for the next pass.
  const std::vector<WaitingCopy> list = copies.waiting();
  for (const auto& copy : list) {
    auto provider = co_await account_provider(c, copy.account_id);
    if (!provider) {
      // Only an account that is gone takes its copies with it; any other
      // failure (an account list that did not read among them) leaves the
      // copy for the next try.
      if (!account_gone(*c.state, provider.error())) {
        log::line("[send] {}: a waiting Sent copy is not filed yet: {}", log::account(copy.account_id),
                  log::failure(provider.error()));
        continue;
      }
      log::line("[send] {}: a waiting Sent copy went with its account", log::account(copy.account_id));
      copies.done(copy);
      continue;
    }
    auto filed = co_await (*provider)->outgoing()->file_waiting_copy(copy.folder_id, copy.bytes, copy.message_id);
    if (!filed) {
      const AppError& e = filed.error();
      // "No Sent folder" is recognised as a plain-message error whose text equals
      // providers::kNoSentFolder.
      const bool no_sent = e.kind() == AppError::Kind::PlainMessage && e.display() == providers::kNoSentFolder;
      log::line("[send] {}: a waiting Sent copy is not filed yet: {}", log::account(copy.account_id),
                no_sent ? "the account has no Sent folder" : log::failure(e));
      // An unreachable server is only waited for; anything else the window
      // says, with what the person can do. Tried again all the same: a
      // Sent folder made meanwhile takes it.
      copies.problem(copy, e.is_connection_error() ? std::nullopt : std::optional<std::string>(e.display()));
      continue;
    }
    log::line("[send] {}: filed a waiting copy in Sent", log::account(copy.account_id));
    copies.done(copy);
  }
}

// Raw pointers, both managed states that live as long as the app: with
// g++ 12.2 this coroutine, given its shared_ptrs by value, read in its body
// a pointer 16 bytes below each object (its control block's address).
Task<void> file_while_waiting(SentCopies* copies, BackgroundTasks* tasks) {
  // The context is read once for the whole loop; filing_with is called only when a loop is
  // starting.
  const SendContext c = copies->filing_context();
  for (;;) {
    co_await file_waiting_copies(c, *copies);
    if (copies->loop_ends()) co_return;
    // pause answers false once the tasks are told to stop, which ends the loop even if copies
    // still wait.
    if (!co_await tasks->pause(c.send->sent_copy_retry)) co_return;
  }
}

void keep_filing(AppHandle& app, const SendContext& c, const std::shared_ptr<SentCopies>& copies) {
  // The count is checked first so that an empty list never sets `looping_`.
  if (copies->count() == 0 || !copies->loop_starts()) return;
  // The context is stored before the spawn, so the new loop reads this one.
  copies->filing_with(c);
  auto tasks = background_tasks(app);
  tasks->spawn(app.runtime(), file_while_waiting(copies.get(), tasks.get()));
}

}  // namespace qv::send
