// The texts of the HTTP client: status reasons, error messages and the
// form encoding of request bodies.
#include <map>

#include "net/http/client.hpp"

namespace qv::net::http {

// The code always leads, and its reason phrase follows when the table has one: 404 gives "404 Not
// Found", while an unlisted 299 gives just "299".
std::string status_text(int status) {
  // Built once, on the first call; a function-local static is initialised thread-safely in C++11
  // and later.
  static const std::map<int, const char*> reasons = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  auto it = reasons.find(status);
  std::string s = std::to_string(status);
  if (it != reasons.end()) s += std::string(" ") + it->second;
  return s;
}

// The kind picks the phrase and a non-empty url is appended. For example, a Status error with 503
// reads "HTTP status server error (503 Service Unavailable)", followed by " for url (...)" when
// url is set.
std::string HttpError::text() const {
  std::string s;
  switch (kind) {
    case Kind::Builder:
      s = "builder error";
      break;
    case Kind::Request:
      s = "error sending request";
      break;
    case Kind::Redirect:
      s = "error following redirect";
      break;
    case Kind::Status:
      // The split is at 500 only: 404 reads as a client error, 502 as a server error.
      s = std::string(status < 500 ? "HTTP status client error" : "HTTP status server error") + " (" +
          status_text(status) + ")";
      break;
    case Kind::Body:
      s = "request or response body error";
      break;
    case Kind::Decode:
      s = "error decoding response body";
      break;
    case Kind::Upgrade:
      s = "error upgrading connection";
      break;
  }
  if (!url.empty()) s += " for url (" + url + ")";
  return s;
}

// Only statuses 400 through 599 give an error; every other status, including 1xx to 3xx, gives
// none.
std::optional<HttpError> error_for_status(const Response& r) {
  if (r.status >= 400 && r.status < 600) return HttpError{HttpError::Kind::Status, r.url, r.status};
  return std::nullopt;
}

// Letters, digits and * - . _ stay as they are, and a space becomes '+'. Every other byte,
// including each byte of a UTF-8 sequence, becomes %XX in upper-case hex, so "a b&c" gives
// "a+b%26c".
std::string form_urlencode_component(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  // Reading each byte as unsigned char keeps bytes above 0x7F positive, so c >> 4 and c & 15 both
  // index the hex table within 0 to 15.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Pairs are written as k=v in the given order and joined by '&'. Duplicate keys are kept, and an
// empty list gives "". For example, {{"q","a b"},{"n","1"}} gives "q=a+b&n=1".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += form_urlencode_component(k);
    out += '=';
    out += form_urlencode_component(v);
  }
  return out;
}

}  // namespace qv::net::http
