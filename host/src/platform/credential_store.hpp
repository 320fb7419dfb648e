// The credential store: one text per entry name, under the service
// `com.quorvane.app`, kept by the Secret Service (libsecret).
#pragma once

#include <string>
#include <string_view>

#include "base/core/error.hpp"

namespace qv::platform {

inline constexpr const char* kNoStoredEntry = "no stored credentials (No matching entry found in secure storage)";

// The text stored under `entry`. A missing entry fails with Auth
// kNoStoredEntry; a store that cannot be read (locked, refusing) with Auth
// and the store's reason.
Result<std::string> keyring_get(std::string_view entry);
// The failure of `keyring_get` that says the entry is missing, as opposed to
// one that says nothing about it.
bool is_missing_entry(const AppError& e);
// Stores `secret` under `entry`, replacing an earlier text. An entry of an
// account retired in this run is not written (and that is no failure).
Result<void> keyring_set(std::string_view entry, std::string_view secret);
// Marks an account as removed for the rest of the run: once this returns,
// nothing is stored under its id or "{id}:…" again, and a write under way
// has ended. A token refresh that a stopped watcher or a dropped provider
// finishes later thus writes no secret back; the caller deletes the
// entries after this call.
void retire_account_entries(std::string_view account_id);
// Removes the entry. A missing entry is no failure; an entry that stays
// (the keyring is locked and was not unlocked, or the store refused) fails
// with CredentialStore and the store's reason, so a removal that left a
// secret behind is never reported as done.
Result<void> delete_credential(std::string_view entry);

}  // namespace qv::platform
