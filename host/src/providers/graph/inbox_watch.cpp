/*
 * Watches a Microsoft account's Inbox by polling. graph_inbox_snapshot makes two GETs (the
 * folder's id and counts, then its newest message id), snapshot_from reduces the answers to an
 * InboxSnapshot, and the watch loop signals when two consecutive snapshots differ. inbox_folder_id
 * reuses the snapshot requests, counts reads one folder's counts by id, and first_page lists from
 * offset 0.
 */
#include "providers/graph/inbox_watch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "base/core/log.hpp"
#include "providers/graph/messages.hpp"
#include "providers/graph/request.hpp"

namespace qv::providers {

uint32_t graph_count(const json::Value& object, const char* key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) return static_cast<uint32_t>(it->get<uint64_t>());
  // A non-negative value may be held as a signed integer rather than an unsigned one, so both
  // forms are accepted.
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint32_t>(it->get<int64_t>());
  return 0;
}

// Parts that are absent or of the wrong type keep their defaults. An empty Inbox answers an empty
// "value" array, so newest_id stays empty.
InboxSnapshot snapshot_from(const json::Value& folder, const json::Value& messages) {
  InboxSnapshot s;
  if (folder.is_object())
    if (auto id = folder.find("id"); id != folder.end() && id->is_string()) s.folder_id = id->get<std::string>();
  s.total_count = graph_count(folder, "totalItemCount");
  s.unread_count = graph_count(folder, "unreadItemCount");
  if (messages.is_object())
    if (auto v = messages.find("value"); v != messages.end() && v->is_array() && !v->empty()) {
      const json::Value& first = v->front();
      if (first.is_object())
        if (auto id = first.find("id"); id != first.end() && id->is_string()) s.newest_id = id->get<std::string>();
    }
  return s;
}

Task<Result<InboxSnapshot>> graph_inbox_snapshot(GraphProvider& graph) {
  auto folder = co_await graph_get_json(
      graph, graph_url(graph, "/me/mailFolders/inbox?$select=id,totalItemCount,unreadItemCount"));
  if (!folder) co_return fail(std::move(folder).error());
  // The space of the ordering goes out as %20, as the URL standard encodes
  // a space in a query.
  auto newest = co_await graph_get_json(
      graph, graph_url(graph, "/me/mailFolders/inbox/messages?$top=1&$select=id&$orderby=receivedDateTime%20desc"));
  if (!newest) co_return fail(std::move(newest).error());
  co_return snapshot_from(*folder, *newest);
}

namespace {

AppError aborted_error() { return AppError::plain("aborted"); }

// A sleep that an abort cuts short (the timer takes the task's
// cancellation); the caller checks whether it was aborted.
Task<void> sleep_for(std::chrono::steady_clock::duration d) {
  // The timer runs on the coroutine's own executor, so it wakes on the same executor that runs the
  // loop.
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  // as_tuple turns the wait's error, for example a cancelled wait, into a value rather than an
  // exception. sleep_for therefore always returns normally.
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

class GraphInboxWatch final : public InboxWatch {
 public:
  explicit GraphInboxWatch(std::shared_ptr<GraphProvider> p) : p_(std::move(p)) {}

  Task<AppError> watch(const InboxWatchContext& ctx) override {
    const std::string who = log::account(ctx.account_id);
    log::line("[watch] {}: checking Inbox every 30s", who);
    // Empty on the first pass, so the first snapshot only sets the baseline and never signals.
    std::optional<InboxSnapshot> previous;
    while (true) {
      auto snap = co_await graph_inbox_snapshot(*p_);
      // The abort is checked before the result, so a request cut short by an abort ends the watch
      // as "aborted" rather than with the request's own error.
      if (ctx.aborted()) co_return aborted_error();
      if (!snap) co_return std::move(snap).error();
      // The defaulted == compares all four fields. A changed count or a different newest id each
      // counts as a change.
      if (previous && *previous != *snap) {
        log::line("[watch] {}: Inbox changed", who);
        ctx.notify();
      }
      // Stored only after the comparison, so each snapshot is compared with the one just before
      // it.
      previous = std::move(*snap);
      // A wait cut short also falls through to the abort check. If not aborted, the loop polls
      // again at once.
      co_await sleep_for(ctx.graph_poll);
      if (ctx.aborted()) co_return aborted_error();
    }
  }

  // Makes both snapshot requests even though only the folder id is used.
  Task<Result<std::string>> inbox_folder_id() override {
    auto snap = co_await graph_inbox_snapshot(*p_);
    if (!snap) co_return fail(std::move(snap).error());
    // An answer without an id gives an empty string, not an error.
    co_return std::move(snap->folder_id);
  }

  bool refresh_follows_cache() const override { return false; }

  Task<Result<mail::MessagePage>> first_page(const std::string& folder_id, uint32_t limit,
                                             const std::optional<mail::MessagePage>&) override {
    co_return co_await graph_list_messages(*p_, folder_id, 0, limit);
  }

  // Reads any folder by its id, using the same count rules as graph_count. The folder id is
  // percent-encoded into the path.
  Task<Result<InboxCounts>> counts(const std::string& folder_id) override {
    auto v = co_await graph_get_json(*p_, graph_url(*p_, "/me/mailFolders/" + encode_graph_id(folder_id) +
                                                             "?$select=totalItemCount,unreadItemCount"));
    if (!v) co_return fail(std::move(v).error());
    co_return InboxCounts{graph_count(*v, "totalItemCount"), graph_count(*v, "unreadItemCount")};
  }

 private:
  std::shared_ptr<GraphProvider> p_;
};

}  // namespace

std::shared_ptr<InboxWatch> make_graph_inbox_watch(std::shared_ptr<GraphProvider> provider) {
  return std::make_shared<GraphInboxWatch>(std::move(provider));
}

}  // namespace qv::providers
