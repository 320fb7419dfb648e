// Draft saves that ended unconfirmed: the server lost its answer and the
// check made on the spot could not say whether the draft was stored, so a
// copy that no window knows may be on the server. The Message-ID the save
// gave its draft is kept here, by calling window and account, until a later
// save from that window settles it (the copy found and removed, or known
// absent); it goes with the window. Kept in memory only; it holds no
// address and nothing secret.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/app_handle.hpp"
#include "base/core/error.hpp"

namespace qv::send {

struct UnconfirmedDraft {
  std::string message_id;  // with its angle brackets
  std::string drafts_folder_id;
  bool operator==(const UnconfirmedDraft&) const = default;
};

class UnconfirmedDrafts {
 public:
  void remember(std::string_view window, std::string_view account_id, UnconfirmedDraft draft);
  // What the window's saves on that account left unconfirmed, oldest first.
  std::vector<UnconfirmedDraft> of(std::string_view window, std::string_view account_id) const;
  // The draft is settled: found and removed, or known not to be there.
  void settled(std::string_view window, std::string_view account_id, const UnconfirmedDraft& draft);
  // The window is gone.
  void forget(std::string_view window);

 private:
  mutable std::mutex m_;
  // window label -> account id -> drafts
  std::map<std::string, std::map<std::string, std::vector<UnconfirmedDraft>, std::less<>>, std::less<>> windows_;
};

// The application's record, registered on first use.
std::shared_ptr<UnconfirmedDrafts> unconfirmed_drafts(AppHandle& app);

}  // namespace qv::send
