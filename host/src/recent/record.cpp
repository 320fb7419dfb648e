/*
 * Merges the senders and To recipients of listed messages into an account's recent addresses. It
 * skips undated or classified messages, messages older than the window, the account's own
 * addresses and machine senders. Under entries_m it merges, prunes, counts the change, keeps a
 * note and makes the file text. After that lock is released it writes the file under save_m.
 * Before writing it checks again that the account was not removed and that no newer text was
 * written. forget_account clears the same state, which stops any later recording from keeping or
 * saving anything for that account.
 */
#include "recent/record.hpp"

#include <chrono>
#include <optional>

#include "base/util/text.hpp"
#include "base/util/unicode_case.hpp"
#include "recent/collection_json.hpp"
#include "recent/message_time.hpp"
#include "recent/store_file.hpp"
#include "state/app_state.hpp"

namespace qv::recent {

namespace {

// Local parts of machine senders nobody writes to, compared after
// everything but ASCII letters and digits is left out ("no-reply",
// "No_Reply", "mailer-daemon", "bounces+x", "notifications-42").
constexpr std::string_view kAutomatedPrefixes[] = {"noreply",    "donotreply", "mailerdaemon",
                                                   "postmaster", "bounce",     "notifications"};

bool is_quote(char c) { return c == '"' || c == '\''; }

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string address_key(std::string_view email) { return text::unicode_lower(text::trim_unicode_ws(email)); }

bool is_automated_sender(std::string_view key) {
  // With no '@', find gives npos and the whole key is read as the local part.
  std::string_view local = key.substr(0, key.find('@'));
  std::string letters;
  for (char c : local)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) letters += c;
  for (auto prefix : kAutomatedPrefixes)
    if (letters.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string clean_name(std::string_view name, std::string_view email) {
  std::string_view n = text::trim_unicode_ws(name);
  while (!n.empty() && is_quote(n.front())) n.remove_prefix(1);
  while (!n.empty() && is_quote(n.back())) n.remove_suffix(1);
  n = text::trim_unicode_ws(n);
  // For example, "\"Ann\"" becomes Ann, while a name equal to the email, ignoring ASCII case,
  // becomes empty.
  if (text::iequals_ascii(n, email)) return {};
  return std::string(n);
}

Collection& collection_locked(RecentAddresses& recent, const std::filesystem::path& cache_root,
                              const std::string& account_id) {
  auto it = recent.entries.find(account_id);
  if (it != recent.entries.end()) return it->second;
  // From here on the memory is the truth for this run; the file is not read again.
  auto opened = open_recent_addresses(cache_root, account_id);
  // A load comes without a note, so counting it makes readers look at everything again.
  ++recent.changes;
  return recent.entries.emplace(account_id, std::move(opened)).first->second;
}

void record_recent(RecentAddresses& recent, const std::filesystem::path& cache_root, const AccountConfig& account,
                   const std::vector<mail::MessageSummary>& messages, int64_t now) {
  std::vector<std::string> own{text::unicode_lower(account.email)};
  for (const auto& alias : account.aliases) own.push_back(text::unicode_lower(alias.email));
  // For example, a now of 1,000,000,000 gives a cutoff of 968,464,000.
  const int64_t cutoff = now - kWindowSeconds;

  std::string file_text;  // made under the lock, written after it
  uint64_t made_at = 0;
  {
    std::lock_guard lock(recent.entries_m);
    // The account was removed after it was looked up: nothing of it may come back.
    if (recent.removed.count(account.id)) return;
    Collection& c = collection_locked(recent, cache_root, account.id);
    std::vector<std::string> touched;

    auto merge = [&](const mail::EmailAddress& a, int64_t t) {
      std::string email(text::trim_unicode_ws(a.email));
      std::string key = text::unicode_lower(email);
      if (key.find('@') == std::string::npos) return;
      for (const auto& o : own)
        if (key == o) return;
      if (is_automated_sender(key)) return;
      std::string name = clean_name(a.name.value_or(""), email);
      auto it = c.find(key);
      // The key is copied into touched before it is moved into the map.
      if (it == c.end()) {
        touched.push_back(key);
        c.emplace(std::move(key), Entry{std::move(name), std::move(email), t});
      } else if (t > it->second.last) {
        it->second.last = t;
        touched.push_back(std::move(key));
        if (!name.empty() && name != it->second.name) it->second.name = std::move(name);
      } else if (!name.empty() && it->second.name.empty()) {
        it->second.name = std::move(name);
        touched.push_back(std::move(key));
      }
    };

    for (const auto& m : messages) {
      if (m.mail_kind || !m.date) continue;
      auto t = rfc3339_unix_seconds(*m.date);
      if (!t || *t < cutoff) continue;
      if (m.from) merge(*m.from, *t);
      for (const auto& a : m.to) merge(a, *t);
    }
    // Nothing changed: no pruning, no note, no count and no file.
    if (touched.empty()) return;
    std::erase_if(c, [&](const auto& kv) {
      if (kv.second.last >= cutoff) return false;
      // Pruned keys join touched, so the note also names the entries that were removed.
      touched.push_back(kv.first);
      return true;
    });
    ++recent.changes;
    recent.notes.push_back(ChangeNote{recent.changes, account.id, std::move(touched)});
    if (recent.notes.size() > kNotesKept) recent.notes.pop_front();
    // The text is made under the lock, so it is exactly the collection at the value made_at.
    file_text = serialize_collection(c);
    made_at = recent.changes;
  }
  std::lock_guard saving(recent.save_m);
  {
    // Removed meanwhile: its folder goes once forget_account has this lock.
    std::lock_guard lock(recent.entries_m);
    if (recent.removed.count(account.id)) return;
  }
  // The first save of an account finds 0 here, so it always writes. For example, if recording A is
  // made at 5 and B at 6, and B writes first, A's older text is then dropped.
  uint64_t& saved = recent.saved[account.id];
  if (saved > made_at) return;  // a later recording wrote a newer text
  save_recent_text(cache_root, account.id, file_text);
  saved = made_at;
}

void record_recent(RecentAddresses& recent, const std::filesystem::path& cache_root, const AccountConfig& account,
                   const std::vector<mail::MessageSummary>& messages) {
  record_recent(recent, cache_root, account, messages, unix_now());
}

Task<void> record_recent_for_account(AppState& state, RecentAddresses& recent, const std::string& account_id,
                                     const std::vector<mail::MessageSummary>& messages) {
  std::optional<AccountConfig> account;
  {
    // The read lock ends with this scope, before record_recent takes its own locks and writes to
    // disk.
    auto guard = co_await state.account_list.lock().read();
    for (const auto& a : state.account_list.value())
      if (a.id == account_id) {
        account = a;
        break;
      }
  }
  if (!account) co_return;
  record_recent(recent, state.mailboxes_root, *account, messages);
}

void forget_account(RecentAddresses& recent, const std::string& account_id) {
  {
    std::lock_guard g(recent.entries_m);
    recent.entries.erase(account_id);
    recent.removed.insert(account_id);
    // A removal comes without a note, so readers redo everything.
    ++recent.changes;
  }
  {
    // A file being written ends before this returns; none is written after.
    std::lock_guard g(recent.save_m);
    recent.saved.erase(account_id);
  }
  std::lock_guard g(recent.seeded_m);
  recent.seeded.erase(account_id);
}

}  // namespace qv::recent
