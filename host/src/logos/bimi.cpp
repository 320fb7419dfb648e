#include "logos/bimi.hpp"

#include "logos/bimi_record.hpp"
#include "logos/image_data.hpp"
#include "logos/logo_image.hpp"
#include "logos/sender_domain.hpp"

namespace qv::logos {

Task<std::optional<std::string>> fetch_bimi_svg(Logos& logos, std::string url) {
  net::http::Request r;
  r.url = std::move(url);
  r.max_body = kMaxBimiBytes;
  auto resp = co_await logos.http()->send(std::move(r));
  if (!resp || (resp->status >= 400 && resp->status <= 599)) co_return std::nullopt;
  if (!has_svg_marker(resp->body)) co_return std::nullopt;
  co_return std::move(resp->body);
}

Task<std::optional<std::string>> bimi_logo(Logos& logos, std::string domain) {
  auto names = bimi_names(domain);
  auto resolver = co_await logos.resolver();
  if (!resolver) co_return std::nullopt;
  for (auto& name : names) {
    // Absolute: the selector "default", "_bimi", the name, and the root.
    auto records = co_await (*resolver)->txt("default._bimi." + name + ".");
    if (!records) continue;
    std::optional<std::string> record;
    for (auto& rec : *records) {
      std::string text = txt_record_text(rec.strings);
      if (is_bimi_record(text)) {
        record = std::move(text);
        break;
      }
    }
    if (!record) continue;
    auto address = bimi_logo_address(*record);
    if (!address) continue;
    auto svg = co_await fetch_bimi_svg(logos, *address);
    if (!svg) continue;
    // Drawn into a picture, or no logo: one that breaks the drawing's
    // limits is treated like one that could not be fetched.
    auto logo = co_await logo_data_url(logos.drawer, std::move(*svg));
    if (!logo) continue;
    co_return logo;
  }
  co_return std::nullopt;
}

}  // namespace qv::logos
