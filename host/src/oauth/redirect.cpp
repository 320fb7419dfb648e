#include "oauth/redirect.hpp"

#include <curl/curl.h>

#include "base/util/text.hpp"

namespace qv::oauth {
namespace {

using text::hex_digit_value;

// An escape is decoded only when two hex digits follow it: "a%2Bb+c" becomes "a+b c", while a
// trailing "%4" stays as written. Decoded bytes may not form UTF-8, hence the final repair.
std::string decode_component(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 && hex_digit_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return text::to_valid_utf8(out);
}

}  // namespace

std::string remove_white_space(std::string_view input) {
  std::string valid = text::to_valid_utf8(input);
  std::string out;
  for (auto piece : text::split_unicode_ws(valid)) out += piece;
  return out;
}

namespace {

bool forms_url(const std::string& url) {
  CURLU* h = curl_url();
  bool ok = curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(h);
  return ok;
}

std::string page(std::string_view message) {
  return std::string("<!doctype html><meta charset=utf-8><title>Quorvane</title>") +
         "<body style=\"font:16px -apple-system,Segoe UI,sans-serif;display:grid;place-items:center;height:90vh\">"
         "<p>" +
         std::string(message) + "</p></body>";
}

}  // namespace

std::vector<std::pair<std::string, std::string>> form_urldecode(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  // Using <= lets an empty query be visited once and give no pairs, and empty pieces are skipped:
  // "a=1&&b" gives (a,"1") and (b,"").
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    std::string_view piece = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        out.emplace_back(decode_component(piece), std::string());
      else
        out.emplace_back(decode_component(piece.substr(0, eq)), decode_component(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return out;
}

std::optional<QueryMap> redirect_parameters(std::string_view request_bytes) {
  // Only the first line counts, without its CR; its second white-space piece is the target, so
  // "GET /?code=x&state=y HTTP/1.1" gives "/?code=x&state=y".
  std::string text = text::to_valid_utf8(request_bytes);
  if (text.empty()) return std::nullopt;
  std::string_view line(text);
  if (auto lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto pieces = text::split_unicode_ws(line);
  if (pieces.size() < 2) return std::nullopt;
  // The target is prefixed with a local origin so that curl can judge it as a full URL.
  std::string url = "http://localhost" + std::string(pieces[1]);
  if (!forms_url(url)) return std::nullopt;
  QueryMap params;
  auto q = url.find('?');
  // A target without '?' gives an empty map, which the listener answers with a 404.
  if (q == std::string::npos) return params;
  std::string_view query = std::string_view(url).substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  for (auto& [k, v] : form_urldecode(query)) params[k] = v;
  return params;
}

RedirectDecision decide_redirect(const QueryMap& params, std::string_view expected_state) {
  auto state = params.find("state");
  // A missing or different state fails with a fixed text before error or code is read.
  if (state == params.end() || state->second != expected_state)
    return {fail(AppError::auth("State mismatch in sign-in response"))};
  if (auto err = params.find("error"); err != params.end()) {
    auto desc = params.find("error_description");
    // error_description is preferred to the bare error code as the shown text.
    return {fail(AppError::auth(desc != params.end() ? desc->second : err->second))};
  }
  if (auto code = params.find("code"); code != params.end()) return {Result<std::string>(code->second)};
  return {fail(AppError::auth("No authorization code"))};
}

std::string not_found_answer() { return "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"; }

std::string page_answer(bool success) {
  std::string body = page(success ? "You're signed in. You can close this tab and return to Quorvane."
                                  : "Sign-in failed. Return to Quorvane for details.");
  // Content-Length counts the body's bytes, not its characters, since the body is UTF-8.
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace qv::oauth
