#include "logos/site_icon.hpp"

#include "base/util/text.hpp"
#include "logos/icon_links.hpp"
#include "logos/image_data.hpp"
#include "logos/logo_image.hpp"
#include "logos/url_ref.hpp"

namespace qv::logos {

namespace {
bool failed_status(int s) { return s >= 400 && s <= 599; }
}  // namespace

Task<std::optional<std::string>> fetch_icon(Logos& logos, std::string url) {
  if (url.compare(0, 8, "https://") != 0) co_return std::nullopt;
  net::http::Request r;
  r.url = std::move(url);
  // A declared length over the cap ends the request before the body; an
  // undeclared one ends it once the body passes the cap.
  r.max_body = kMaxIconBytes;
  auto resp = co_await logos.http()->send(std::move(r));
  if (!resp || failed_status(resp->status)) co_return std::nullopt;
  // A picture that breaks the drawing's limits is passed over like one
  // that is not a picture.
  co_return co_await logo_data_url(logos.drawer, std::move(resp->body));
}

Task<std::optional<std::string>> site_icon(Logos& logos, std::string site) {
  for (const std::string& page_url : {"https://" + site + "/", "https://www." + site + "/"}) {
    net::http::Request r;
    r.url = page_url;
    r.read_until = kPageReadLimit;
    auto resp = co_await logos.http()->send(std::move(r));
    if (!resp || failed_status(resp->status)) continue;

    // This page is the one: whatever it yields, the other name is not asked.
    const std::string& base = resp->url;
    std::string page = text::to_valid_utf8(resp->body);
    auto links = icon_links(page, base);
    if (links.size() > kMaxIconCandidates) links.resize(kMaxIconCandidates);
    for (auto& url : links)
      if (auto icon = co_await fetch_icon(logos, url)) co_return icon;
    auto favicon = resolve_url(base, "/favicon.ico");
    if (!favicon) co_return std::nullopt;
    co_return co_await fetch_icon(logos, *favicon);
  }
  co_return std::nullopt;
}

}  // namespace qv::logos
