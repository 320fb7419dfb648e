// The IMAP backend of one account: its settings, its optional token holder
// and its two pooled sessions.
#pragma once

#include <chrono>
#include <memory>

#include "base/runtime/sync.hpp"
#include "net/imap/session.hpp"
#include "providers/account.hpp"
#include "providers/imap/environment.hpp"

namespace qv::providers {

using ImapSession = net::imap::Session;
using net::imap::BrokenFlag;
using net::imap::ImapError;

// One pooled session and its state; read or changed only under its mutex.
struct ConnectionSlot {
  BrokenFlag broken = net::imap::new_broken_flag();
  std::unique_ptr<ImapSession> session;
  std::chrono::steady_clock::time_point last_used;
};

// A slot behind its asynchronous mutex.
struct SlotCell {
  AsyncMutex mutex;
  ConnectionSlot slot;
};

struct ImapProvider {
  AccountSettings account;
  // Present exactly when the account has a Google client id: the login is
  // then XOAUTH2 with this holder's token, otherwise LOGIN with a password.
  std::shared_ptr<AccessTokenSource> oauth;
  std::shared_ptr<ImapEnvironment> env;
  // The interface's message operations.
  SlotCell primary;
  // Folder listing, prefetching and the change notifier.
  SlotCell background;
};

ConnectionSlot new_connection_slot(const ImapEnvironment& env);

// Builds the provider; no network, no credential-store work.
std::shared_ptr<ImapProvider> new_imap_provider(AccountSettings account, std::shared_ptr<ImapEnvironment> env);

}  // namespace qv::providers
