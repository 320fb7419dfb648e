// The compose window's drafts: `save_draft` keeps one draft per message on
// the server (Graph updates it in place; IMAP appends a new copy and removes
// the previous one), `delete_draft` removes it.
#pragma once

#include <optional>
#include <string>

#include "base/runtime/background.hpp"
#include "send/cut_off_saves.hpp"
#include "send/delivery.hpp"
#include "send/draft_identity.hpp"
#include "send/unconfirmed_drafts.hpp"

namespace qv::send {

// The compose window a save comes from, and the record its unconfirmed
// saves are kept in (none: nothing is kept, nothing is looked for).
struct DraftCaller {
  std::shared_ptr<UnconfirmedDrafts> unconfirmed;
  std::string window;
  // Where a save that replaces a draft is known while it runs, so that one
  // the app's end cuts off is finished at the next start (none: not kept).
  std::shared_ptr<CutOffSaves> cut_off = nullptr;
  // What the window's drafts were stored under (none: only `listed`).
  std::shared_ptr<DraftIdentities> identities = nullptr;
};

// A saved draft: its id, and the UIDVALIDITY of the IMAP folder the id was
// given under.
struct DraftSaved {
  std::string id;
  std::optional<uint32_t> uid_validity;
};
// {"draftId", "uidValidity"?} (base/json/describe.hpp).
constexpr std::string_view record_name(const DraftSaved&) { return "SavedDraft"; }
template <class W>
void describe(const DraftSaved& d, W& w) {
  w.member("draftId", d.id);
  w.member_if("uidValidity", d.uid_validity);
}

// Answers the draft's id: the Graph message id, or the UID of the appended
// message in decimal. A draft is replaced or deleted only by the identity
// it was learned under: `listed`, the UIDVALIDITY the page listed it under,
// else the one the window's save stored it under (`caller.identities`). An
// IMAP drafts folder that reports another keeps the UID's message, and the
// window's draft is looked for by the Message-ID its save gave it instead
// (a save still saves the new one).
//
// A save that fails as "may have been saved" is kept for `caller`'s window
// and the account; once a later save from that window has saved its draft,
// each such earlier draft is looked for by its Message-ID and removed as a
// replaced draft is (a failure to remove it is logged, and it is tried
// again later; see unconfirmed_drafts.hpp). A save that ends after its
// window went leaves that to the closed window's lookups (the caller
// starts them when UnconfirmedDrafts::look_needed says so).
//
// A save whose APPEND lost its answer and was appended again once the copy
// was not found keeps that first attempt's Message-ID the same way: should
// the held APPEND land later, its copy goes as a second copy of the
// window's draft (or with it, once the message went).
Task<Result<DraftSaved>> save_draft(SendContext c, std::string account_id, message::OutgoingMessage message,
                                    std::string drafts_folder_id, std::optional<std::string> replace_id,
                                    std::optional<std::string> trash_folder_id,
                                    std::optional<uint32_t> listed = std::nullopt, DraftCaller caller = {});

Task<Result<void>> delete_draft(SendContext c, std::string account_id, std::string drafts_folder_id,
                                std::string draft_id, std::optional<std::string> trash_folder_id,
                                std::optional<uint32_t> listed = std::nullopt, DraftCaller caller = {});

// Looks once for the copies the window's saves on the account left
// unconfirmed, and removes those found: before the window's Send is
// reported as gone (the message stands in for them), and after its Delete
// Draft (the person chose to drop them), since no later save of the
// window will.
Task<void> settle_window_drafts(SendContext c, std::string account_id, DraftCaller caller);

// The window went (UnconfirmedDrafts::close or look_needed answered true):
// what its saves left unconfirmed is looked for on its own, at the
// timing's interval, until each copy is found (and removed, or kept as the
// window's newest saved state) or missed by as many lookups as the timing
// allows. One of `tasks`: it ends when they are told to stop.
Task<void> look_after_close(SendContext c, std::shared_ptr<UnconfirmedDrafts> drafts, std::string window,
                            std::shared_ptr<BackgroundTasks> tasks);

}  // namespace qv::send
