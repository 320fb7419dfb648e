#include "message/mime_builder.hpp"

#include <openssl/rand.h>

#include <ctime>
#include <stdexcept>

#include "base/util/base64.hpp"
#include "message/inline_images.hpp"
#include "message/mailbox.hpp"
#include "message/mime_encoding.hpp"
#include "platform/host_name.hpp"

namespace qv::message {
namespace {

constexpr char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

struct Header {
  std::string name;
  std::string value;  // already encoded and folded
};

// A MIME entity: its own headers and its encoded body, kept as pieces so
// that large attachments are copied once, into the finished message.
struct Entity {
  std::vector<Header> headers;
  std::vector<std::string> body;
};

// Joins mailboxes with ", ", folding before a mailbox once its line would
// pass 78 characters, or 76 when the line holds an encoded word (RFC 2047
// section 2).
std::string mailbox_list(const std::vector<Mailbox>& boxes, size_t name_len) {
  std::string out;
  size_t col = name_len;
  bool line_has_word = false;
  const auto first_line = [](const std::string& m) { return std::string_view(m).substr(0, m.find("\r\n")); };
  for (size_t i = 0; i < boxes.size(); ++i) {
    std::string m;
    const size_t comma = i + 1 < boxes.size() ? 1 : 0;  // the "," that follows it
    if (i > 0) {
      out += ',';
      ++col;
      m = format_mailbox(boxes[i], col + 1, comma);
      const std::string_view head = first_line(m);
      const bool word = line_has_word || head.find("=?") != std::string_view::npos;
      const size_t ends = col + 1 + head.size() + (head.size() == m.size() ? comma : 0);
      // A name in encoded words that does not end on this line starts the
      // next one: there it is whole, or cut only where its own lines are.
      const bool name_cut =
          boxes[i].name && !boxes[i].name->empty() && phrase(*boxes[i].name, col + 1).find("\r\n") != std::string::npos;
      if (ends > (word ? 76u : 78u) || name_cut) {
        out += "\r\n ";
        col = 1;
        line_has_word = false;
        m = format_mailbox(boxes[i], col, comma);
      } else {
        out += ' ';
        ++col;
      }
    } else {
      m = format_mailbox(boxes[i], col, comma);
    }
    out += m;
    const size_t last = m.rfind("\r\n");
    const std::string_view tail =
        last == std::string::npos ? std::string_view(m) : std::string_view(m).substr(last + 2);
    line_has_word = (last == std::string::npos && line_has_word) || tail.find("=?") != std::string_view::npos;
    col = last == std::string::npos ? col + m.size() : tail.size();
  }
  return out;
}

// A header value taken from outside text that is no free text (message ids):
// line breaks and other control characters cannot stand in it.
std::string strip_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s)
    if (c >= 0x20 && c != 0x7f) out += static_cast<char>(c);
  return out;
}

// Host names in Message-IDs: the dot-atom characters a host name uses.
std::string id_host(std::string_view host) {
  std::string out;
  for (unsigned char c : host)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.')
      out += static_cast<char>(c);
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  while (!out.empty() && out.back() == '.') out.pop_back();
  if (out.empty() || out.size() != host.size()) return "localhost";
  return out;
}

std::string message_id_list(const std::vector<std::string>& ids, size_t name_len) {
  std::string out;
  size_t col = name_len;
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string id = strip_controls(ids[i]);
    if (i > 0) {
      if (col + 1 + id.size() > 78) {
        out += "\r\n ";
        col = 1;
      } else {
        out += ' ';
        ++col;
      }
    }
    out += id;
    col += id.size();
  }
  return out;
}

void encode_body(Entity& e, std::string_view content, TransferEncoding enc) {
  switch (enc) {
    case TransferEncoding::SevenBit:
      e.body.emplace_back(content);
      break;
    case TransferEncoding::QuotedPrintable:
      e.body.push_back(quoted_printable_encode(content, true));
      break;
    case TransferEncoding::Base64:
      e.body.push_back(base64_encode_lines(content));
      if (e.body.back().size() >= 2)
        e.body.back().resize(e.body.back().size() - 2);  // the delimiter brings its own CRLF
      break;
  }
  e.headers.push_back({"Content-Transfer-Encoding", std::string(transfer_encoding_name(enc))});
}

Entity text_entity(std::string_view content, std::string_view subtype) {
  Entity e;
  e.headers.push_back({"Content-Type", "text/" + std::string(subtype) + "; charset=utf-8"});
  // The encoding is chosen from the text as written, then its line feeds become CRLF.
  TransferEncoding enc = choose_transfer_encoding(content, false);
  encode_body(e, to_crlf(content), enc);
  return e;
}

void write_headers(std::string& out, const std::vector<Header>& headers) {
  for (const auto& h : headers) {
    out += h.name;
    out += ':';
    if (!h.value.empty()) {
      out += ' ';
      out += h.value;
    }
    out += "\r\n";
  }
}

// `params`: further Content-Type parameters, each starting with ";".
Entity multipart(std::string_view kind, std::vector<Entity> parts, std::string_view params = {}) {
  const std::string boundary = random_alnum(40);
  Entity e;
  e.headers.push_back(
      {"Content-Type", "multipart/" + std::string(kind) + std::string(params) + ";\r\n boundary=\"" + boundary + "\""});
  for (auto& p : parts) {
    std::string head = "--" + boundary + "\r\n";
    write_headers(head, p.headers);
    head += "\r\n";
    e.body.push_back(std::move(head));
    for (auto& piece : p.body) e.body.push_back(std::move(piece));
    e.body.push_back("\r\n");
  }
  e.body.push_back("--" + boundary + "--");
  return e;
}

// The HTML body, with the images it holds as "data:" URLs as parts of a
// multipart/related entity beside it (RFC 2387), named by their Content-IDs.
// The ids share the Message-ID's domain.
Entity html_entity(std::string_view html, std::string_view message_id) {
  size_t at = message_id.find('@');
  std::string_view domain = at == std::string_view::npos ? "localhost" : message_id.substr(at + 1);
  if (!domain.empty() && domain.back() == '>') domain.remove_suffix(1);
  auto split = extract_inline_images(html, random_alnum(24) + ".", domain);
  if (split.images.empty()) return text_entity(html, "html");
  std::vector<Entity> parts;
  parts.push_back(text_entity(split.html, "html"));
  for (const auto& image : split.images) {
    Entity p;
    p.headers.push_back({"Content-Type", image.media_type});
    p.headers.push_back({"Content-ID", "<" + image.content_id + ">"});
    p.headers.push_back({"Content-Disposition", "inline"});
    encode_body(p, image.bytes, TransferEncoding::Base64);
    parts.push_back(std::move(p));
  }
  return multipart("related", std::move(parts), "; type=\"text/html\"");
}

}  // namespace

std::string random_alnum(size_t n) {
  std::string out;
  out.reserve(n);
  unsigned char buf[64];
  while (out.size() < n) {
    if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("no random bytes");
    for (unsigned char b : buf) {
      // 248 = 4 * 62: dropping the bytes above keeps every character equally likely.
      if (b >= 248) continue;
      out += kAlnum[b % 62];
      if (out.size() == n) break;
    }
  }
  return out;
}

std::string message_id_for(const BuildEnvironment& env) {
  if (env.message_id) return *env.message_id;
  return make_message_id(env.host_name ? *env.host_name : platform::computer_name());
}

std::string make_message_id(std::string_view host_name) {
  return "<" + random_alnum(36) + "@" + id_host(host_name) + ">";
}

std::string rfc5322_date(std::chrono::system_clock::time_point t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

Result<std::string> decode_attachment_data(const OutgoingAttachment& attachment) {
  auto bytes = base64_decode_strict(attachment.data);
  if (!bytes) return fail_plain("Couldn't read the attachment " + attachment.name);
  return std::move(*bytes);
}

Result<BuiltMessage> build_mime_message(const BuilderAccount& account, const OutgoingMessage& message, bool draft,
                                        const BuildEnvironment& env) {
  std::vector<Header> headers;
  BuiltMessage built;

  // From: the account's own mailbox, or the alias sender.
  EmailAddress from_address = message.from ? *message.from : EmailAddress{account.display_name, account.email};
  QV_TRY(Mailbox from, mailbox_from_address(from_address));
  headers.push_back({"From", mailbox_list({from}, 6)});
  headers.push_back({"Subject", unstructured_value(message.subject, 9)});
  built.message_id = message_id_for(env);
  headers.push_back({"Message-ID", built.message_id});
  if (message.from) headers.push_back({"Reply-To", mailbox_list({from}, 10)});

  std::vector<std::string> forward;
  auto address_header = [&](const char* name, const std::vector<EmailAddress>& list) -> Result<void> {
    std::vector<Mailbox> boxes;
    for (const auto& a : list) {
      if (draft) {
        // A draft keeps what was typed; only a send checks the addresses.
        Mailbox m = draft_mailbox(a);
        if (m.address == a.email) forward.push_back(m.address);
        boxes.push_back(std::move(m));
        continue;
      }
      QV_TRY(Mailbox m, mailbox_from_address(a));
      forward.push_back(m.address);
      boxes.push_back(std::move(m));
    }
    if (!boxes.empty()) headers.push_back({name, mailbox_list(boxes, std::string_view(name).size() + 2)});
    return {};
  };
  if (auto r = address_header("To", message.to); !r) return unexpected(std::move(r).error());
  if (auto r = address_header("Cc", message.cc); !r) return unexpected(std::move(r).error());
  const size_t before_bcc = headers.size();
  if (auto r = address_header("Bcc", message.bcc); !r) return unexpected(std::move(r).error());
  const bool has_bcc_header = headers.size() > before_bcc;

  if (message.in_reply_to) headers.push_back({"In-Reply-To", strip_controls(*message.in_reply_to)});
  if (!message.references.empty()) headers.push_back({"References", message_id_list(message.references, 12)});

  // The body: text, or text and HTML as alternatives, then the attachments.
  Entity body = text_entity(message.text, "plain");
  if (!message.html.empty())
    body = multipart("alternative", {std::move(body), html_entity(message.html, built.message_id)});
  if (!message.attachments.empty()) {
    std::vector<Entity> parts;
    parts.push_back(std::move(body));
    for (const auto& a : message.attachments) {
      QV_TRY(std::string bytes, decode_attachment_data(a));
      Entity p;
      p.headers.push_back({"Content-Disposition", "attachment" + mime_parameter("filename", a.name)});
      p.headers.push_back({"Content-Type", attachment_media_type(a.mime_type)});
      encode_body(p, bytes, choose_transfer_encoding(bytes, true));
      parts.push_back(std::move(p));
    }
    body = multipart("mixed", std::move(parts));
  }

  headers.push_back({"MIME-Version", "1.0"});
  headers.push_back({"Date", rfc5322_date(env.now ? *env.now : std::chrono::system_clock::now())});

  built.envelope.from = from.address;
  built.envelope.to = std::move(forward);
  // A draft may be saved before any recipient is written; only a send
  // needs an envelope.
  if (!draft && built.envelope.to.empty()) return fail_plain("missing destination address, invalid envelope");
  // A send keeps its Bcc addresses in the envelope only.
  if (!draft && has_bcc_header) headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(before_bcc));

  for (auto& h : body.headers) headers.push_back(std::move(h));
  std::string head;
  write_headers(head, headers);
  head += "\r\n";
  size_t total = head.size() + 2;
  for (const auto& piece : body.body) total += piece.size();
  built.bytes.reserve(total);
  built.bytes += head;
  for (const auto& piece : body.body) built.bytes += piece;
  if (built.bytes.size() < 2 || built.bytes.compare(built.bytes.size() - 2, 2, "\r\n") != 0) built.bytes += "\r\n";
  return built;
}

}  // namespace qv::message
