#include "send/compose_memory.hpp"

#include <nlohmann/json.hpp>

#include "send/compose_steps.hpp"
#include "send/draft_identity.hpp"

namespace qv::send {

namespace {
// A boolean member of the page's record; none when absent or not a bool.
std::optional<bool> flag(const json::Value& form, const char* key) {
  if (!form.is_object()) return std::nullopt;
  auto it = form.find(key);
  if (it == form.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}
}  // namespace

Result<void> ComposeMemory::keep(std::string_view window, std::optional<json::Value> setup, json::Value form,
                                 const std::vector<std::string>& file_keys, StepsMark steps) {
  std::lock_guard g(m_);
  auto it = windows_.find(window);
  if (!setup && (it == windows_.end() || !it->second.setup)) return fail_plain(kNoSetupKept);
  if (auto c = closed_.find(window); c != closed_.end()) {
    // A record with its set-up: the first of a new window given the label.
    closed_.erase(c);
    it = windows_.end();
  }
  if (it == windows_.end()) it = windows_.emplace(std::string(window), Window{}).first;
  Window& w = it->second;
  if (setup) w.setup = std::move(*setup);
  // A save that began after the mark ended with a draft: it holds that text.
  if (w.typed && steps.saved > *w.typed) w.typed.reset();
  // Typed text no save began with yet moves the mark to now; text a save
  // the page began already holds leaves it where it stood.
  if (flag(form, "dirty").value_or(false) && (flag(form, "changed").value_or(true) || !w.typed)) w.typed = steps.begun;
  w.form = std::move(form);
  const std::set<std::string_view> listed(file_keys.begin(), file_keys.end());
  for (auto f = w.files.begin(); f != w.files.end();) {
    if (listed.contains(f->first)) {
      ++f;
      continue;
    }
    w.file_bytes -= f->second.size();
    f = w.files.erase(f);
  }
  return {};
}

Result<void> ComposeMemory::keep_file(std::string_view window, std::string key, std::string data) {
  std::lock_guard g(m_);
  if (closed_.contains(window)) return fail_plain(kWindowClosed);
  Window& w = windows_[std::string(window)];
  auto old = w.files.find(key);
  const size_t before = old == w.files.end() ? 0 : old->second.size();
  if (w.file_bytes - before + data.size() > files_limit_) return fail_plain(kTooManyFiles);
  w.file_bytes = w.file_bytes - before + data.size();
  w.files[std::move(key)] = std::move(data);
  return {};
}

std::optional<KeptCompose> ComposeMemory::recall(std::string_view window) const {
  std::lock_guard g(m_);
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.setup || !it->second.form) return std::nullopt;
  KeptCompose k;
  k.setup = *it->second.setup;
  k.form = *it->second.form;
  for (const auto& [key, data] : it->second.files) k.files.emplace_back(key, data);
  return k;
}

std::optional<json::Value> ComposeMemory::setup_of(std::string_view window) const {
  std::lock_guard g(m_);
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.setup) return std::nullopt;
  return *it->second.setup;
}

bool ComposeMemory::typed_unsaved(std::string_view window, uint64_t saved) const {
  std::lock_guard g(m_);
  auto it = windows_.find(window);
  return it != windows_.end() && it->second.typed && saved <= *it->second.typed;
}

namespace {
// A member of a set-up the page wrote, as text, when it is text.
std::optional<std::string> text_at(const json::Value& v, std::initializer_list<const char*> path) {
  const json::Value* at = &v;
  for (const char* key : path) {
    if (!at->is_object()) return std::nullopt;
    auto it = at->find(key);
    if (it == at->end()) return std::nullopt;
    at = &*it;
  }
  if (!at->is_string()) return std::nullopt;
  return at->get<std::string>();
}

// A UIDVALIDITY member of a set-up: a whole number of 32 bits.
std::optional<uint32_t> validity_at(const json::Value& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto n = it->get<uint64_t>();
  if (n > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(n);
}
}  // namespace

ComposeHeld compose_held(AppHandle& app, std::string_view label) {
  ComposeHeld h;
  auto memory = compose_memory(app);
  const auto tally = compose_steps(app)->tally(label);
  h.unsaved = memory->typed_unsaved(label, tally.saved_after);
  h.sending = tally.sending;
  h.saving = tally.saving;
  h.sent = tally.sent;
  h.may_have_sent = tally.may_have_sent;
  const auto setup = memory->setup_of(label);
  if (setup) h.account_id = text_at(*setup, {"account", "id"});
  // The draft the steps left, else the one the window opened with.
  if (tally.draft) {
    h.known = true;
    h.draft_id = *tally.draft;
  } else if (setup) {
    h.known = true;
    h.draft_id = text_at(*setup, {"request", "draft", "id"});
  }
  return h;
}

void window_goes(AppHandle& app, std::string_view label) {
  const auto held = compose_held(app, label);
  if (!held.may_have_sent || held.sent || !held.account_id || !held.draft_id) return;
  // The draft by the identity the window saved it under or opened it as.
  DraftIdentity identity;
  if (auto known = draft_identities(app)->of(label, *held.account_id, *held.draft_id)) identity = std::move(*known);
  compose_steps(app)->doubt_draft(*held.account_id, *held.draft_id, identity);
}

bool window_opened(AppHandle& app, std::string_view label) {
  auto steps = compose_steps(app);
  if (const auto setup = compose_memory(app)->setup_of(label)) {
    const auto account = text_at(*setup, {"account", "id"}), draft = text_at(*setup, {"request", "draft", "id"});
    if (account && draft) {
      // The draft is named by what the main window listed it under, for
      // every step of the window and of the host that acts on it.
      DraftIdentity listed{validity_at(*setup, "draftUidValidity"),
                           text_at(*setup, {"request", "draft", "messageIdHeader"}),
                           text_at(*setup, {"request", "draft", "folderId"})};
      steps->opened_on(label, *account, *draft, listed);
      draft_identities(app)->opened_on(label, *account, *draft, std::move(listed));
    }
  }
  return steps->tally(label).may_have_sent;
}

std::optional<SentDraft> sent_draft(AppHandle& app, std::string_view label, std::string_view account_id) {
  const auto held = compose_held(app, label);
  const auto setup = compose_memory(app)->setup_of(label);
  if (!setup || !held.draft_id || held.account_id != account_id) return std::nullopt;
  auto drafts = text_at(*setup, {"draftsFolderId"});
  if (!drafts) return std::nullopt;
  return SentDraft{*held.draft_id, std::move(*drafts), text_at(*setup, {"trashFolderId"})};
}

void ComposeMemory::forget(std::string_view window) {
  std::lock_guard g(m_);
  if (auto it = windows_.find(window); it != windows_.end()) windows_.erase(it);
  closed_.emplace(window);
}

std::shared_ptr<ComposeMemory> compose_memory(AppHandle& app) {
  if (auto s = app.state<ComposeMemory>()) return s;
  // Two first calls at once: the registry keeps the first, both use it.
  app.states().manage(std::make_shared<ComposeMemory>());
  return app.state<ComposeMemory>();
}

}  // namespace qv::send
