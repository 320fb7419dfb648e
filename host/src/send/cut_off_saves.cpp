#include "send/cut_off_saves.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/core/log.hpp"
#include "base/json/json.hpp"
#include "platform/files.hpp"
#include "providers/outgoing.hpp"
#include "providers/provider.hpp"
#include "send/delivery.hpp"
#include "send/unconfirmed_drafts.hpp"
#include "state/account_presence.hpp"

namespace qv::send {

uint64_t CutOffSaves::begin(CutOffSave save) {
  uint64_t id = 0;
  {
    std::lock_guard g(m_);
    id = ++next_;
    running_.emplace(id, std::move(save));
  }
  store();
  return id;
}

void CutOffSaves::end(uint64_t id) {
  {
    std::lock_guard g(m_);
    if (running_.erase(id) == 0) return;
  }
  store();
}

void CutOffSaves::replacing(uint64_t id, std::vector<std::string> attachments_before, size_t attachments_added) {
  {
    std::lock_guard g(m_);
    auto it = running_.find(id);
    if (it == running_.end()) return;
    it->second.attachments_before = std::move(attachments_before);
    it->second.attachments_added = attachments_added;
  }
  store();
}

void CutOffSaves::left_over(std::vector<CutOffSave> saves) {
  {
    std::lock_guard f(file_m_);
    ended_ = false;
  }
  std::lock_guard g(m_);
  left_.clear();
  // Keys rise in the file's order, so the map keeps it.
  for (auto& s : saves) {
    s.key = ++next_;
    left_.emplace_hint(left_.end(), s.key, std::move(s));
  }
}

std::map<uint64_t, CutOffSave>::iterator CutOffSaves::find_left(const CutOffSave& save) {
  if (save.key != 0) return left_.find(save.key);
  return std::find_if(left_.begin(), left_.end(), [&](const auto& e) { return e.second == save; });
}

void CutOffSaves::finished(const CutOffSave& save) {
  std::lock_guard g(m_);
  if (auto it = find_left(save); it != left_.end()) left_.erase(it);
}

void CutOffSaves::look_again(const CutOffSave& save) {
  std::lock_guard g(m_);
  auto it = find_left(save);
  if (it == left_.end()) return;
  if (++it->second.looks >= kCutOffLooks) left_.erase(it);
}

std::vector<CutOffSave> CutOffSaves::to_keep() const {
  std::lock_guard g(m_);
  std::vector<CutOffSave> out;
  out.reserve(left_.size() + running_.size());
  for (const auto& [_, s] : left_) out.push_back(s);
  for (const auto& [_, s] : running_) out.push_back(s);
  return out;
}

std::vector<CutOffSave> CutOffSaves::left() const {
  std::lock_guard g(m_);
  std::vector<CutOffSave> out;
  out.reserve(left_.size());
  for (const auto& [_, s] : left_) out.push_back(s);
  return out;
}

std::shared_ptr<CutOffSaves> cut_off_saves(AppHandle& app) {
  if (auto s = app.state<CutOffSaves>()) return s;
  // Two first calls at once: the registry keeps the first, both use it.
  app.states().manage(std::make_shared<CutOffSaves>(cut_off_file(app)));
  return app.state<CutOffSaves>();
}

// [{"accountId", "draftsFolderId", "messageId", "replaces",
//   "trashFolderId"?, "listed"?, "attachmentsBefore"?, "attachmentsAdded"?,
//   "looks"}, …] (an earlier version passes the attachments over and looks
// for the Message-ID, which such a save never finds); a copy left
// unconfirmed has "unconfirmed": true, "keepNewest"? and "keep"? in place
// of "replaces" (which an earlier version requires, so it passes such a
// record over).
std::string write_cut_off(const std::vector<CutOffSave>& saves) {
  json::Value list = json::Value::array();
  for (const auto& s : saves) {
    json::Value v = json::Value::object();
    v["accountId"] = s.account_id;
    v["draftsFolderId"] = s.drafts_folder_id;
    v["messageId"] = s.message_id;
    if (s.unconfirmed) {
      v["unconfirmed"] = true;
      if (s.keep_newest) v["keepNewest"] = true;
      if (s.keep) v["keep"] = *s.keep;
    } else {
      v["replaces"] = s.replaces;
    }
    if (s.trash_folder_id) v["trashFolderId"] = *s.trash_folder_id;
    if (s.listed) v["listed"] = *s.listed;
    if (s.attachments_before) {
      v["attachmentsBefore"] = *s.attachments_before;
      v["attachmentsAdded"] = s.attachments_added;
    }
    v["looks"] = s.looks;
    list.push_back(std::move(v));
  }
  return json::to_pretty(list);
}

std::vector<CutOffSave> read_cut_off(std::string_view text) {
  std::vector<CutOffSave> out;
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_array()) return out;
  auto text_of = [](const json::Value& v, const char* key) -> std::optional<std::string> {
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  for (const auto& v : *parsed) {
    if (!v.is_object()) continue;
    auto flag = [&](const char* key) {
      auto it = v.find(key);
      return it != v.end() && it->is_boolean() && it->get<bool>();
    };
    const bool unconfirmed = flag("unconfirmed");
    auto account = text_of(v, "accountId"), folder = text_of(v, "draftsFolderId"), id = text_of(v, "messageId"),
         replaces = unconfirmed ? std::optional<std::string>("") : text_of(v, "replaces");
    if (!account || !folder || !id || !replaces) continue;
    CutOffSave s{*account, *folder, *id, *replaces, text_of(v, "trashFolderId"), std::nullopt, 0};
    if (unconfirmed) {
      s.unconfirmed = true;
      s.keep_newest = flag("keepNewest");
      s.keep = text_of(v, "keep");
    }
    if (auto l = v.find("listed"); l != v.end() && l->is_number_unsigned() && l->get<uint64_t>() <= UINT32_MAX)
      s.listed = uint32_t(l->get<uint64_t>());
    // Only whole: a list of ids and a count. Anything less settles nothing
    // of the attachments, as a save cut off before it listed them.
    if (auto b = v.find("attachmentsBefore"), n = v.find("attachmentsAdded");
        b != v.end() && b->is_array() && n != v.end() && n->is_number_unsigned() &&
        std::all_of(b->begin(), b->end(), [](const json::Value& id) { return id.is_string(); })) {
      s.attachments_before = b->get<std::vector<std::string>>();
      s.attachments_added = size_t(n->get<uint64_t>());
    }
    if (auto n = v.find("looks"); n != v.end() && n->is_number_unsigned() && n->get<uint64_t>() < kCutOffLooks)
      s.looks = unsigned(n->get<uint64_t>());
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<std::filesystem::path> cut_off_file(AppHandle& app) {
  auto dir = app.cache_dir();
  if (!dir) return std::nullopt;
  return *dir / "cut-off-saves.json";
}

namespace {
bool reads_as_record(std::string_view text) {
  auto parsed = json::parse(text);
  return parsed && parsed->is_array();
}

// A record that did not read at this start (the disk failed for a moment):
// its saves, should it read now; none while it still does not (it is then
// copied aside by the write, platform::did_not_read, never dropped).
std::vector<CutOffSave> read_unread(const std::filesystem::path& file) {
  if (!platform::unread(file)) return {};
  auto text = platform::read_own_file(file);
  if (!text || !reads_as_record(*text)) return {};
  platform::read_again(file);
  log::line("[draft] the record of draft saves under way read again; its saves are kept for the next start");
  return read_cut_off(*text);
}

void write_file(const std::filesystem::path& file, const std::vector<CutOffSave>& saves) {
  if (saves.empty()) {
    if (auto gone = platform::remove_own_file(file); !gone)
      log::line("[draft] couldn't remove the record of draft saves under way: {}", gone.error().message);
    return;
  }
  if (auto made = platform::create_dirs(file.parent_path()); !made) {
    log::line("[draft] couldn't keep the record of draft saves under way: {}", made.error().message);
    return;
  }
  // Synced: the record of a save must be on the disk before the save
  // begins, so that a power cut leaves it too.
  if (auto w = platform::write_atomic(file, write_cut_off(saves)); !w)
    log::line("[draft] couldn't keep the record of draft saves under way: {}", w.error().message);
}
}  // namespace

void CutOffSaves::carry_unread() {
  auto earlier = read_unread(*file_);
  if (earlier.empty()) return;
  // Left over like those read at start, and carried in every write until a
  // start settles them; this start looks for none of them.
  std::lock_guard g(m_);
  for (auto& s : earlier) {
    if (std::any_of(left_.begin(), left_.end(), [&](const auto& e) { return e.second == s; })) continue;
    s.key = ++next_;
    left_.emplace_hint(left_.end(), s.key, std::move(s));
  }
}

void CutOffSaves::store() {
  if (!file_) return;
  std::lock_guard f(file_m_);
  if (ended_) return;
  carry_unread();
  write_file(*file_, to_keep());
}

void CutOffSaves::store_at_end(const std::vector<CutOffSave>& also) {
  if (!file_) return;
  std::lock_guard f(file_m_);
  ended_ = true;
  carry_unread();
  auto kept = to_keep();
  kept.insert(kept.end(), also.begin(), also.end());
  write_file(*file_, kept);
}

void keep_cut_off(AppHandle& app) {
  auto saves = app.state<CutOffSaves>();
  auto unconfirmed = app.state<UnconfirmedDrafts>();
  if (!saves && !unconfirmed) return;
  if (!saves) saves = cut_off_saves(app);
  std::vector<CutOffSave> also;
  if (unconfirmed)
    for (const auto& [account_id, d] : unconfirmed->all()) {
      CutOffSave s{account_id, d.drafts_folder_id, d.message_id, "", d.trash_folder_id, std::nullopt, 0};
      s.unconfirmed = true;
      if (!d.stood_in) {
        s.keep = d.twin;
        s.keep_newest = !d.twin;
      }
      also.push_back(std::move(s));
    }
  saves->store_at_end(also);
}

bool read_cut_off_file(CutOffSaves& saves, const std::filesystem::path& file) {
  auto text = platform::read_own_file(file);
  if (!text) return false;
  auto left = read_cut_off(*text);
  if (left.empty()) {
    // Saves read only from a list; what is not one is no record of ours.
    if (!reads_as_record(*text)) platform::did_not_read(file);
    return false;
  }
  saves.left_over(std::move(left));
  return true;
}

namespace {
// A look that failed: counted as a look only when it reached the server. One
// that did not (refused, cut off, timed out) learnt nothing, and the save is
// carried as it stands until a start reaches the server.
void missed(CutOffSaves& saves, const CutOffSave& s, const AppError& why) {
  if (!why.is_connection_error()) saves.look_again(s);
}

// A copy left unconfirmed: every copy of its Message-ID goes but the
// window's draft. Settled once a copy was seen; until then it may still
// land, and is looked for at the next starts.
Task<void> finish_unconfirmed(providers::OutgoingMail& outgoing, CutOffSaves& saves, const CutOffSave& s) {
  auto found = co_await outgoing.find_drafts(s.drafts_folder_id, s.message_id);
  if (!found) {
    missed(saves, s, found.error());
    co_return;
  }
  std::vector<std::string> keep;
  if (s.keep) keep.push_back(*s.keep);
  if (s.keep_newest && !found->ids.empty()) keep.push_back(found->ids.back());
  if (auto gone = co_await remove_found(outgoing, s.drafts_folder_id, *found, s.trash_folder_id, keep); !gone) {
    log::line("[draft] {}: couldn't remove an unconfirmed draft left before the app ended: {}",
              log::account(s.account_id), log::failure(gone.error()));
    missed(saves, s, gone.error());
    co_return;
  }
  const bool seen = std::any_of(found->ids.begin(), found->ids.end(),
                                [&](const std::string& id) { return !s.keep || id != *s.keep; });
  if (seen)
    saves.finished(s);
  else
    saves.look_again(s);
}
}  // namespace

Task<void> finish_cut_off(SendContext c, std::shared_ptr<CutOffSaves> saves) {
  for (const auto& s : saves->left()) {
    auto provider = co_await account_provider(c, s.account_id);
    // The account went: nothing is left to finish. One a list that did not
    // read does not name may still be there: kept for the next start.
    if (!provider) {
      if (account_gone(*c.state, provider.error())) saves->finished(s);
      continue;
    }
    auto outgoing = (*provider)->outgoing();
    if (s.unconfirmed) {
      co_await finish_unconfirmed(*outgoing, *saves, s);
      continue;
    }
    // A draft updated in place whose attachments the save was replacing:
    // settled in those terms (its Message-ID is the draft's first one, never
    // the save's).
    if (s.attachments_before) {
      const providers::ReplacedAttachments replaced{*s.attachments_before, s.attachments_added};
      if (auto settled = co_await outgoing->settle_replaced_attachments(s.replaces, replaced); !settled) {
        log::line("[draft] {}: couldn't settle the attachments of a draft saved before the app ended: {}",
                  log::account(s.account_id), log::failure(settled.error()));
        missed(*saves, s, settled.error());
        continue;
      }
      log::line("[draft] {}: settled the attachments of a draft saved before the app ended",
                log::account(s.account_id));
      saves->finished(s);
      continue;
    }
    auto found = co_await outgoing->find_drafts(s.drafts_folder_id, s.message_id);
    // Not stored (yet), or the server not reached: the draft it replaces is
    // kept (then the message's only copy), and looked at again next time.
    if (!found) {
      missed(*saves, s, found.error());
      continue;
    }
    if (found->ids.empty()) {
      saves->look_again(s);
      continue;
    }
    // A server that updates a draft in place: the copy found is the draft.
    if (found->ids.back() == s.replaces) {
      saves->finished(s);
      continue;
    }
    // The save's APPEND may have been made twice (its first answer lost):
    // one copy of the new draft stays.
    const std::vector<std::string> keep{found->ids.back(), s.replaces};
    if (auto twice = co_await remove_found(*outgoing, s.drafts_folder_id, *found, s.trash_folder_id, keep); !twice) {
      log::line("[draft] {}: couldn't remove a second copy of a draft saved before the app ended: {}",
                log::account(s.account_id), log::failure(twice.error()));
      missed(*saves, s, twice.error());
      continue;
    }
    // The draft replaced goes only by the UIDVALIDITY its UID was learned
    // under: a record without one (written by an earlier version) leaves it.
    if (!s.listed && outgoing->ids_need_uid_validity()) {
      log::line("[draft] {}: kept a draft replaced before the app ended: its folder's identity is not known",
                log::account(s.account_id));
      saves->finished(s);
      continue;
    }
    auto removed = co_await outgoing->delete_draft(s.drafts_folder_id, s.replaces, s.trash_folder_id, s.listed);
    if (!removed) {
      log::line("[draft] {}: couldn't remove a draft replaced before the app ended: {}", log::account(s.account_id),
                log::failure(removed.error()));
      // The folder was made again: the UID names another message now.
      if (providers::folder_changed(removed.error()))
        saves->finished(s);
      else
        missed(*saves, s, removed.error());
      continue;
    }
    log::line("[draft] {}: removed a draft replaced by a save the app's end cut off", log::account(s.account_id));
    saves->finished(s);
  }
  saves->store();
}

}  // namespace qv::send
