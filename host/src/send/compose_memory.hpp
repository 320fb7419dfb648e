// What a compose window must have back when its page starts again in the
// same window (its web process ended and the host reloaded it): the set-up
// it opened with, its form and editor content as the page last wrote them,
// and the content of every attached file. The page has no storage of its
// own that holds all that: session storage has a small quota, and a second
// copy kept there is overwritten by whatever the page writes next. So the
// host keeps it, in memory, by window label, until the window goes (and
// nothing that comes for it later makes it again). What
// the page cannot be trusted to keep (which sends and saves began, and
// whether a send may have gone) is not here: the host learns it from the
// steps themselves (compose_steps.hpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"
#include "base/json/json.hpp"

namespace qv::send {

// The draft a window's steps left: `id` none when they removed it.
struct StepsDraft {
  std::optional<std::string> id;
};
constexpr std::string_view record_name(const StepsDraft&) { return "ComposeStepsDraft"; }
template <class W>
void describe(const StepsDraft& d, W& w) {
  w.member("id", d.id);
}

// What a page that starts again is handed.
struct KeptCompose {
  json::Value setup;  // as the main window gave it
  json::Value form;   // the page's own record, not read here
  // Attachment key -> content (base64), for the keys the form lists.
  std::vector<std::pair<std::string, std::string>> files;
  // From the window's steps: how many sends and saves it began, whether
  // one of its sends may have gone, whether the last send or save still
  // runs, whether a send went, and the draft the steps left (none when no
  // save or removal ended: the window holds the draft it opened with).
  uint64_t sends = 0;
  uint64_t saves = 0;
  bool may_have_sent = false;
  bool sending = false;
  bool saving = false;
  bool sent = false;
  std::optional<StepsDraft> draft;
};
constexpr std::string_view record_name(const KeptCompose&) { return "KeptCompose"; }
template <class W>
void describe(const KeptCompose& k, W& w) {
  w.member("setup", k.setup);
  w.member("form", k.form);
  w.member("files", k.files);
  w.member("sends", k.sends);
  w.member("saves", k.saves);
  w.member("mayHaveSent", k.may_have_sent);
  w.member("sending", k.sending);
  w.member("saving", k.saving);
  w.member("sent", k.sent);
  w.member_if("draft", k.draft);
}

// What the host answers a page's record: whether a send of the window, or
// of the draft it opened on, may have gone (its Send then asks first).
struct KeptAnswer {
  bool may_have_sent = false;
};
constexpr std::string_view record_name(const KeptAnswer&) { return "KeptComposeAnswer"; }
template <class W>
void describe(const KeptAnswer& a, W& w) {
  w.member("mayHaveSent", a.may_have_sent);
}

// Files a window may hold, in base64 characters: the send limit's 25 MiB
// as base64, with room for a file that replaces another before the send.
inline constexpr size_t kKeptFilesLimit = 72u << 20;
inline constexpr const char* kTooManyFiles = "This window can't keep more attached files.";
inline constexpr const char* kNoSetupKept = "The window's set-up is not kept yet.";
inline constexpr const char* kWindowClosed = "That message window is closed.";

// Where a window's steps (compose_steps.hpp) stood when a record came: the
// last ticket handed out, for any window (a save with a later one began
// after the record, with what the page showed then), and the ticket of the
// window's newest save that ended with a draft.
struct StepsMark {
  uint64_t begun = 0;
  uint64_t saved = 0;
};

class ComposeMemory {
 public:
  explicit ComposeMemory(size_t files_limit = kKeptFilesLimit) : files_limit_(files_limit) {}

  // The page's latest record. The set-up is sent once, with the first
  // record; `file_keys` are the attachments the form holds now: the
  // content of every other file kept for the window goes. A record with a
  // set-up under the label of a closed window is a new window's first.
  // `steps` says where the window steps stood when the record came.
  Result<void> keep(std::string_view window, std::optional<json::Value> setup, json::Value form,
                    const std::vector<std::string>& file_keys, StepsMark steps = {});
  // The content of one attached file. Fails, keeping nothing, when the
  // window's files would pass the limit, or the window is closed (a file
  // whose call was read after the window went).
  Result<void> keep_file(std::string_view window, std::string key, std::string data);
  // None when the window kept nothing yet.
  std::optional<KeptCompose> recall(std::string_view window) const;
  // The set-up the window opened with, when kept.
  std::optional<json::Value> setup_of(std::string_view window) const;
  // Whether the page typed text that no save which ended holds, `saved`
  // being the ticket of the window's newest save that ended with a draft.
  // The page's records say what it typed: one whose member "dirty" is true
  // (a change no saved draft holds) marks the text as of the ticket it
  // came at, unless its "changed" is false (a save the page began holds
  // it) and a mark stands already. Only a save with a later ticket than
  // the mark clears it: a record that says the page holds nothing unsaved
  // does not (a page that started again during a save says so before it
  // knows what that save held).
  bool typed_unsaved(std::string_view window, uint64_t saved) const;
  // The window is gone: what it kept goes, and nothing is kept for it
  // again until a new window's first record comes under its label.
  void forget(std::string_view window);

 private:
  struct Window {
    std::optional<json::Value> setup;
    std::optional<json::Value> form;
    std::map<std::string, std::string, std::less<>> files;
    size_t file_bytes = 0;
    std::optional<uint64_t> typed;
  };
  const size_t files_limit_;
  mutable std::mutex m_;
  std::map<std::string, Window, std::less<>> windows_;
  // Labels of the windows that went.
  std::set<std::string, std::less<>> closed_;
};

// The application's record, registered on first use.
std::shared_ptr<ComposeMemory> compose_memory(AppHandle& app);

// The host's own record of a compose window, whatever its page does: what
// a quit, a close and the crash note go by.
struct ComposeHeld {
  // The page typed text that no save which ended holds (the page's
  // records say what it typed; only a save that began after it clears it).
  bool unsaved = false;
  // The window's last send or draft save still runs.
  bool sending = false;
  bool saving = false;
  // A send of the window went; one may have gone (its end was not known).
  bool sent = false;
  bool may_have_sent = false;
  // The draft the window holds, as `WindowDraft` says.
  bool known = false;
  std::optional<std::string> account_id;
  std::optional<std::string> draft_id;
};
ComposeHeld compose_held(AppHandle& app, std::string_view label);

// A send that may have gone stays in doubt for the draft it leaves: when
// the window goes, its draft is kept as doubted (`window_goes`), and a
// window opened on it (its first record, `window_opened`) may have sent
// its message too. Answers whether the window's send may have gone.
// `window_opened` also makes the draft the set-up opened known by the
// identity it was listed under (draft_identity.hpp).
void window_goes(AppHandle& app, std::string_view label);
bool window_opened(AppHandle& app, std::string_view label);

// The draft a window's send that went leaves behind, to be removed as the
// page would remove it: the one the window holds (as `compose_held` says),
// when it is of the account that sent and the set-up names the Drafts
// folder. None when the host does not know one.
struct SentDraft {
  std::string draft_id;
  std::string drafts_folder_id;
  std::optional<std::string> trash_folder_id;
};
std::optional<SentDraft> sent_draft(AppHandle& app, std::string_view label, std::string_view account_id);

// Which draft an open compose window holds, as far as the host knows: the
// one its steps left, else the one its set-up opened; `known` false when
// the window kept no set-up yet and no step of it ended. An IMAP draft id
// is named whole, with the UIDVALIDITY it was saved or listed under.
struct WindowDraft {
  std::string id;  // the compose window's id (its label without the prefix)
  bool known = false;
  std::optional<std::string> account_id;
  std::optional<std::string> draft_id;
  std::optional<uint32_t> uid_validity;
};
constexpr std::string_view record_name(const WindowDraft&) { return "ComposeWindowDraft"; }
template <class W>
void describe(const WindowDraft& d, W& w) {
  w.member("id", d.id);
  w.member("known", d.known);
  w.member("accountId", d.account_id);
  w.member("draftId", d.draft_id);
  w.member_if("uidValidity", d.uid_validity);
}

}  // namespace qv::send
