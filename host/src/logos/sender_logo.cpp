#include "logos/bimi.hpp"
#include "logos/disk_cache.hpp"
#include "logos/logo_image.hpp"
#include "logos/logos.hpp"
#include "logos/sender_domain.hpp"
#include "logos/site_icon.hpp"

namespace qv::logos {

namespace {

// Steps after the memory cache: the webmail rule, the disk cache, the search
// and the disk store.
Task<std::optional<std::string>> look_up(Logos& logos, const std::string& domain) {
  std::string site = site_of(domain);
  // A personal mail service's domain: its own BIMI logo or nothing, and no
  // file on disk (millions of senders share it; their sites say nothing of
  // the sender).
  if (is_webmail_domain(domain)) {
    auto permit = co_await logos.search_permits.acquire();
    co_return co_await bimi_logo(logos, domain);
  }

  DiskEntry disk = read_disk_entry(logos.dir, domain, std::chrono::system_clock::now());
  if (disk.kind == DiskEntry::Kind::Logo) {
    // Read under the rule of a fetched logo: an SVG that an earlier version
    // stored is drawn now and kept as its picture (with the date it was
    // found); one that breaks the limits is a known miss.
    auto stored = co_await stored_logo(logos.drawer, std::move(disk.url));
    if (stored.url && stored.redrawn) redraw_disk_logo(logos.dir, domain, *stored.url);
    if (!stored.url) write_disk_entry(logos.dir, domain, std::nullopt);
    co_return std::move(stored.url);
  }
  if (disk.kind == DiskEntry::Kind::Miss) co_return std::nullopt;

  auto permit = co_await logos.search_permits.acquire();
  auto value = co_await bimi_logo(logos, domain);
  // The web site asked is the organisation's, also for a sender at a subdomain.
  if (!value) value = co_await site_icon(logos, site);
  write_disk_entry(logos.dir, domain, value);
  co_return value;
}

}  // namespace

Task<Result<std::optional<std::string>>> sender_logo_task(std::shared_ptr<Logos> logos, std::string raw) {
  std::string domain = normalise_domain(raw);
  if (!valid_domain(domain)) co_return unexpected(AppError::plain("invalid domain"));

  {
    auto g = co_await logos->memory_mutex.lock();
    if (auto it = logos->memory.find(domain); it != logos->memory.end()) co_return it->second;
  }

  // One search per domain at a time: a lookup that arrives while another
  // searches the same domain waits for that answer. The search's mutex is
  // taken before the search is published, so a waiter always waits for it.
  auto search = std::make_shared<Logos::Search>();
  AsyncMutex::Guard holding = co_await search->done.lock();
  std::shared_ptr<Logos::Search> running;
  {
    std::lock_guard g(logos->searches_mutex);
    auto& slot = logos->searches[domain];
    if (slot)
      running = slot;
    else
      slot = search;
  }
  if (running) {
    holding.unlock();
    auto g = co_await running->done.lock();
    co_return running->value;
  }

  // A search that ended between the first look and now has stored its answer.
  std::optional<std::string> value;
  bool known = false;
  {
    auto g = co_await logos->memory_mutex.lock();
    if (auto it = logos->memory.find(domain); it != logos->memory.end()) {
      value = it->second;
      known = true;
    }
  }
  if (!known) value = co_await look_up(*logos, domain);

  {
    auto g = co_await logos->memory_mutex.lock();
    logos->memory.insert_or_assign(domain, value);
  }
  search->value = value;
  {
    std::lock_guard g(logos->searches_mutex);
    logos->searches.erase(domain);
  }
  holding.unlock();
  co_return value;
}

}  // namespace qv::logos
