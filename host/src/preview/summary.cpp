/*
 * Turns one IMAP FETCH item into the MessageSummary a list shows, in two steps that a listing may
 * run apart. imap_summary_before_preview reads the flags, INTERNALDATE, BODYSTRUCTURE and header
 * section into a summary with an empty preview, and keeps aside a preview of any body lines the
 * header section holds. imap_summary_with_preview then adds the preview that the page's context
 * bytes give for the item's UID. Both paths use summary_from_headers for sender, recipients,
 * subject, date, thread key, classification and DMARC logo domain, and small printf-free helpers
 * for RFC 3339 dates.
 */
#include "preview/summary.hpp"

#include "base/util/text.hpp"
#include "mail/verified_domain.hpp"
#include "mime/header_block.hpp"
#include "preview/bodystructure.hpp"
#include "preview/classify.hpp"
#include "preview/preview_text.hpp"

namespace qv::preview {
namespace {
using mime::find_header_block;

// printf's "%0*d": zero-padded to `width` characters, a minus sign among
// them (a list page formats two dates per message: no printf machinery
// for that).
std::string padded(int n, int width) {
  const bool negative = n < 0;
  // Widening to long long before negating keeps INT_MIN from overflowing.
  std::string digits = std::to_string(negative ? -static_cast<long long>(n) : static_cast<long long>(n));
  // The sign takes one of the `width` places: padded(-5, 4) gives room 3 and "-005". Longer
  // numbers are never cut: padded(12345, 4) is "12345".
  const size_t room = static_cast<size_t>(width) - (negative ? 1 : 0);
  std::string out = negative ? "-" : "";
  if (digits.size() < room) out.append(room - digits.size(), '0');
  return out + digits;
}

std::string two(int n) { return padded(n, 2); }
std::string four(int n) { return padded(n, 4); }

// Reads exactly `n` ASCII digits at `at` into `out`. It fails when the span runs past the end or
// holds a non-digit, and then `out` may be partly set. Callers ask for at most four digits, so
// `out` cannot overflow.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = 0; i < n; ++i) {
    char c = s[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// A mailbox without an address gives none; an empty display name leaves `name` unset.
std::optional<mail::EmailAddress> to_address(const mime::Mailbox& m) {
  if (!m.addr) return std::nullopt;
  mail::EmailAddress a;
  a.email = *m.addr;
  if (m.name && !m.name->empty()) a.name = *m.name;
  return a;
}

}  // namespace

FlagState imap_flag_state(const std::vector<std::string>& flags) {
  FlagState st;
  bool flagged = false;
  unsigned index = 0;
  for (const auto& f : flags) {
    if (f == "\\Seen")
      st.unread = false;
    else if (f == "\\Flagged")
      flagged = true;
    else if (f.size() == 13 && text::iequals_ascii(f.substr(0, 12), "$MailFlagBit")) {
      char d = f[12];
      if (d >= '0' && d <= '2') index |= 1u << (d - '0');
    }
  }
  // For example, \Flagged with $MailFlagBit0 and $MailFlagBit2 gives index 5, and all three bits
  // give 7, which reads as Red. Without \Flagged the colour stays none whatever the bits. \Flagged
  // alone gives index 0, so flagged and a present colour always go together.
  if (flagged) st.color = index == 7 ? mail::FlagColor::Red : static_cast<mail::FlagColor>(index);
  return st;
}

// The inverse of imap_flag_state's bit reading: colour index 5 gives "$MailFlagBit0" and
// "$MailFlagBit2", and index 0 gives no keywords. Only the low three bits are looked at.
std::vector<std::string> flag_color_keywords(mail::FlagColor color) {
  std::vector<std::string> out;
  unsigned index = static_cast<unsigned>(color);
  for (unsigned bit = 0; bit < 3; ++bit)
    if (index & (1u << bit)) out.push_back("$MailFlagBit" + std::to_string(bit));
  return out;
}

std::optional<std::string> internal_date_rfc3339(std::string_view s) {
  // date-time = DQUOTE date-day-fixed "-" date-month "-" date-year SP time SP zone DQUOTE
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  size_t i = 0;
  int day = 0;
  // A single-digit day may come after a space or stand alone, since one or two digits are then
  // taken: both " 1-Jul" and "1-Jul" give day 1.
  if (i < s.size() && s[i] == ' ') ++i;  // date-day-fixed: (SP DIGIT) / 2DIGIT
  size_t day_len = 0;
  while (i + day_len < s.size() && day_len < 2 && s[i + day_len] >= '0' && s[i + day_len] <= '9') ++day_len;
  if (day_len == 0 || !digits(s, i, day_len, day)) return std::nullopt;
  i += day_len;
  if (i >= s.size() || s[i] != '-') return std::nullopt;
  ++i;
  int month = 0;
  // The month name must match case-sensitively; near the end of the text, substr gives a shorter
  // view that matches no month.
  for (int m = 0; m < 12; ++m)
    if (s.substr(i, 3) == kMonths[m]) month = m + 1;
  if (!month) return std::nullopt;
  i += 3;
  int year, hh, mm, ss, zh, zm;
  if (i >= s.size() || s[i++] != '-' || !digits(s, i, 4, year)) return std::nullopt;
  i += 4;
  if (i >= s.size() || s[i++] != ' ' || !digits(s, i, 2, hh)) return std::nullopt;
  i += 2;
  if (i >= s.size() || s[i++] != ':' || !digits(s, i, 2, mm)) return std::nullopt;
  i += 2;
  if (i >= s.size() || s[i++] != ':' || !digits(s, i, 2, ss)) return std::nullopt;
  i += 2;
  if (i >= s.size() || s[i++] != ' ' || i >= s.size()) return std::nullopt;
  char sign = s[i++];
  // The zone is a sign and four digits, kept as given, so "-0000" stays "-00:00".
  if ((sign != '+' && sign != '-') || !digits(s, i, 2, zh) || !digits(s, i + 2, 2, zm)) return std::nullopt;
  i += 4;
  // Any trailing text, such as the closing quote, makes the whole date fail.
  if (i != s.size()) return std::nullopt;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The table allows February 29, and the leap rule then rejects it in other years: "29-Feb-2023"
  // gives none, "29-Feb-2024" passes.
  if (day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
  // A seconds value of 60 is accepted, and the zone hour is not bounded beyond its two digits.
  if (hh > 23 || mm > 59 || ss > 60 || zm > 59) return std::nullopt;
  return four(year) + "-" + two(month) + "-" + two(day) + "T" + two(hh) + ":" + two(mm) + ":" + two(ss) +
         std::string(1, sign) + two(zh) + ":" + two(zm);
}

std::string date_rfc3339(const mime::DateTime& d) {
  std::string s = four(d.year) + "-" + two(d.month) + "-" + two(d.day) + "T" + two(d.hour) + ":" + two(d.minute) + ":" +
                  two(d.second);
  // Any non-zero offset is written as sign, hours and minutes: -330 becomes "-05:30".
  if (d.offset_minutes == 0) return s + "Z";
  int off = d.offset_minutes < 0 ? -d.offset_minutes : d.offset_minutes;
  return s + (d.offset_minutes < 0 ? "-" : "+") + two(off / 60) + ":" + two(off % 60);
}

std::optional<std::string> classifier_header(const mime::ParsedMessage& msg, std::string_view name) {
  auto v = msg.header(name);
  if (!v || !text::valid_utf8(*v)) return std::nullopt;
  return v;
}

mail::MessageSummary summary_from_headers(const mime::ParsedMessage& msg, std::string id, std::string folder_id,
                                          bool unread, std::optional<mail::FlagColor> color,
                                          std::optional<std::string> fallback_date, std::string preview,
                                          bool has_attachments) {
  mail::MessageSummary s;
  s.id = std::move(id);
  s.folder_id = std::move(folder_id);
  s.unread = unread;
  s.flag_color = color;
  s.flagged = color.has_value();
  s.preview = std::move(preview);
  s.has_attachments = has_attachments;

  auto from = msg.addresses("From");
  // s.from is the first From mailbox that has an address; entries without one are skipped.
  for (const auto& m : from)
    if (auto a = to_address(m)) {
      s.from = std::move(*a);
      break;
    }
  for (const auto& m : msg.addresses("To"))
    if (auto a = to_address(m)) s.to.push_back(std::move(*a));
  s.subject = msg.subject().value_or("");
  // A parsed Date header wins over the INTERNALDATE fallback, which may itself be none.
  if (auto d = msg.date())
    s.date = date_rfc3339(*d);
  else
    s.date = std::move(fallback_date);

  std::optional<std::string> chosen;
  // The thread key is the first References id, else the first In-Reply-To id, else the message's
  // own Message-ID.
  if (auto refs = msg.references(); !refs.empty())
    chosen = refs.front();
  else if (auto irt = msg.in_reply_to(); !irt.empty())
    chosen = irt.front();
  else
    chosen = msg.message_id();
  if (chosen) {
    // White space and any angle brackets at either end are stripped: " <a@b> " gives "a@b". A key
    // left empty sets no thread_key.
    std::string_view k = text::trim_unicode_ws(*chosen);
    while (!k.empty() && (k.front() == '<' || k.front() == '>')) k.remove_prefix(1);
    while (!k.empty() && (k.back() == '<' || k.back() == '>')) k.remove_suffix(1);
    if (!k.empty()) s.thread_key = std::string(k);
  }

  // Unlike s.from, this takes the first From entry even when it has no address. The classifier
  // then gets "" and no logo domain is looked up.
  std::optional<std::string> sender = from.empty() ? std::nullopt : from.front().addr;
  HeaderLookup lookup = [&msg](std::string_view name) { return classifier_header(msg, name); };
  auto cls = classify_mail(lookup, s.subject, sender.value_or(""));
  s.mail_kind = cls.kind;
  s.mail_kind_reason = std::move(cls.reason);

  if (sender) {
    std::vector<std::string> results;
    // Every Authentication-Results header is passed on, each made valid UTF-8 first.
    for (auto& v : msg.headers("Authentication-Results")) results.push_back(text::to_valid_utf8(v));
    s.logo_domain = mail::dmarc_verified_domain(*sender, results, false);
  }
  return s;
}

std::optional<SummaryInProgress> imap_summary_before_preview(const mail::FetchItem& item,
                                                             const std::string& folder_id) {
  // The summary id is the UID in decimal, so an item without a UID cannot be listed.
  if (!item.uid) return std::nullopt;
  SummaryInProgress out;
  out.seq = item.seq;
  out.uid = *item.uid;
  FlagState st = imap_flag_state(item.flags);
  std::optional<std::string> fallback;
  // An INTERNALDATE that does not parse leaves the fallback empty.
  if (item.internal_date) fallback = internal_date_rfc3339(*item.internal_date);

  bool has_attachments = false;
  AttachmentChips chips;
  if (item.body_structure) {
    has_attachments = imap_has_attachments(*item.body_structure);
    chips = imap_attachment_chips(*item.body_structure);
  }
  std::string id = std::to_string(out.uid);

  std::optional<mime::ParsedMessage> parsed;
  if (item.header) parsed = mime::parse_message(*item.header);
  // A header section alone has no parts: the text part's charset, which
  // raw 8-bit headers are read in, is the structure's.
  if (parsed && item.body_structure) {
    auto text = choose_preview_part(*item.body_structure);
    parsed->set_text_charset(text ? text->charset : std::nullopt);
  }
  // A message whose header block does not end in an empty line (or that has
  // none) reaches the server's header section whole, body lines included,
  // and its body section is empty: the preview then starts from the body
  // lines the header section holds.
  if (parsed && find_header_block(*item.header).end < item.header->size())
    if (auto body = parsed->text_body(); body && !text::is_blank(*body)) {
      mail::PreviewPart as_text;
      out.head = preview_text(*body, as_text);
    }
  mail::MessageSummary& s = out.summary;
  // Without a header section the summary gets a placeholder subject and no sender, thread key or
  // classification.
  if (parsed) {
    s = summary_from_headers(*parsed, std::move(id), folder_id, st.unread, st.color, std::move(fallback), "",
                             has_attachments);
  } else {
    s.id = std::move(id);
    s.folder_id = folder_id;
    s.unread = st.unread;
    s.flag_color = st.color;
    s.has_attachments = has_attachments;
    s.subject = "(unreadable message)";
    s.date = std::move(fallback);
  }
  s.attachment_names = std::move(chips.names);
  s.attachment_places = std::move(chips.places);
  // Recomputed here because the fallback branch does not set it; it follows the colour, as in
  // summary_from_headers.
  s.flagged = s.flag_color.has_value();
  return out;
}

std::pair<uint32_t, mail::MessageSummary> imap_summary_with_preview(SummaryInProgress item,
                                                                    const mail::PreviewContext& ctx) {
  std::string preview;
  auto part = ctx.parts.find(item.uid);
  auto bytes = ctx.bytes.find(item.uid);
  // A preview from bytes is made only when both the part description and its bytes arrived for
  // this UID.
  if (part != ctx.parts.end() && bytes != ctx.bytes.end()) preview = preview_text(bytes->second, part->second);
  // The header-section lines come first. Joining them again collapses the seam to one space and
  // cuts to 240 characters: "Hi" and "there" give "Hi there". With no byte preview, the head is
  // used unchanged.
  if (item.head) preview = preview.empty() ? std::move(*item.head) : collapse_whitespace(*item.head + " " + preview);
  item.summary.preview = std::move(preview);
  return {item.seq, std::move(item.summary)};
}

std::optional<std::pair<uint32_t, mail::MessageSummary>> imap_summary_from_fetch(const mail::FetchItem& item,
                                                                                 const mail::PreviewContext& ctx) {
  auto before = imap_summary_before_preview(item, ctx.folder_id);
  if (!before) return std::nullopt;
  return imap_summary_with_preview(std::move(*before), ctx);
}

}  // namespace qv::preview
