// Every interval and limit of the new-mail watcher, in one place so that
// tests can shorten them.
#pragma once

#include <chrono>

namespace qv::watch {

struct WatchTiming {
  // An IDLE wait is ended with DONE and entered again after this long
  // without any response (RFC 2177: re-issue at least every 29 minutes).
  std::chrono::milliseconds idle_renewal{1'500'000};
  // Checks of a server without IDLE, and of a Microsoft account's Inbox.
  std::chrono::milliseconds imap_poll{60'000};
  std::chrono::milliseconds graph_poll{30'000};
  // Backoff after a failed watch cycle: the first delay, the cap, and the
  // cycle length above which the delay starts again from the first.
  std::chrono::milliseconds backoff_initial{5'000};
  std::chrono::milliseconds backoff_max{600'000};
  std::chrono::milliseconds long_cycle{120'000};
  // How long the notifier lets a burst of signals settle.
  std::chrono::milliseconds settle{400};
  // Bound on each exchange of the watcher's own connection (CAPABILITY,
  // SELECT, entering IDLE, DONE): a server or proxy that stops answering
  // ends the cycle instead of stalling it. Between exchanges, while the
  // IDLE wait runs, TCP keep-alive on the socket finds a vanished peer.
  std::chrono::milliseconds read_deadline{60'000};
  // The shortest IDLE cycle, from entering IDLE to entering it again, and
  // so the shortest time between two change signals of an IDLE wait: a
  // server that answers every IDLE at once is not asked again at network
  // speed. A healthy server answers only when something changed, hardly
  // ever four times a second.
  std::chrono::milliseconds idle_floor{250};
};

// The backoff rule: after a cycle that lasted more than `long_cycle` the
// delay starts again from `backoff_initial`; otherwise it doubles, capped.
std::chrono::milliseconds next_backoff(std::chrono::milliseconds delay, std::chrono::steady_clock::duration elapsed,
                                       const WatchTiming& t);

}  // namespace qv::watch
