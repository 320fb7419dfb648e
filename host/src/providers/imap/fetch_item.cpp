/*
 * Converts the IMAP client's parsed FETCH data into the mail layer's FetchItem, Envelope and
 * BodyPart, member by member. to_fetch_item is the entry point: it copies the sequence number,
 * UID, flags and date, clamps the size, and hands the envelope and body structure to
 * to_mail_envelope and to_body_part. to_body_part recurses over nested parts. Address lists and
 * body parameters go through two local helpers.
 */
#include "providers/imap/fetch_item.hpp"

#include <limits>

namespace qv::providers {

namespace {

std::vector<mail::ImapAddress> addresses(const std::vector<net::imap::Address>& in) {
  std::vector<mail::ImapAddress> out;
  out.reserve(in.size());
  // Each address keeps its four fields in the same order: name, adl, mailbox, host.
  for (const auto& a : in) out.push_back({a.name, a.adl, a.mailbox, a.host});
  return out;
}

// body-fld-param is "(" string SP string *(SP string SP string) ")" / nil
// (RFC 3501): an empty list can only have been NIL.
mail::BodyParams params(const net::imap::Params& in) {
  if (in.empty()) return std::nullopt;
  std::vector<mail::BodyParam> out;
  out.reserve(in.size());
  for (const auto& [k, v] : in) out.push_back({k, v});
  return out;
}

}  // namespace

mail::Envelope to_mail_envelope(const net::imap::Envelope& e) {
  mail::Envelope out;
  out.date = e.date;
  out.subject = e.subject;
  out.from = addresses(e.from);
  out.sender = addresses(e.sender);
  out.reply_to = addresses(e.reply_to);
  out.to = addresses(e.to);
  out.cc = addresses(e.cc);
  out.bcc = addresses(e.bcc);
  out.in_reply_to = e.in_reply_to;
  out.message_id = e.message_id;
  return out;
}

mail::BodyPart to_body_part(const net::imap::BodyStructure& b) {
  mail::BodyPart p;
  if (b.is_multipart())
    p.kind = mail::BodyPart::Kind::Multipart;
  else if (b.is_message_rfc822() && b.envelope)
    p.kind = mail::BodyPart::Kind::Message;
  else if (net::imap::iequals(b.type, "text"))
    p.kind = mail::BodyPart::Kind::Text;
  else
    p.kind = mail::BodyPart::Kind::Basic;
  p.type = b.type;
  p.subtype = b.subtype;
  p.params = params(b.params);
  p.id = b.id;
  p.description = b.description;
  p.encoding = b.encoding;
  p.size = b.size;
  p.lines = b.lines;
  p.md5 = b.md5;
  if (b.disposition) p.disposition = mail::BodyDisposition{b.disposition->type, params(b.disposition->params)};
  // An empty language list leaves the field unset rather than holding an empty list.
  if (!b.language.empty()) p.language = b.language;
  p.location = b.location;
  if (p.kind == mail::BodyPart::Kind::Message) p.envelope = to_mail_envelope(*b.envelope);
  p.children.reserve(b.parts.size());
  // Children are converted recursively in the server's order, so the tree keeps its shape.
  for (const auto& c : b.parts) p.children.push_back(to_body_part(c));
  return p;
}

mail::FetchItem to_fetch_item(const net::imap::FetchData& f) {
  mail::FetchItem it;
  it.seq = f.seq;
  it.uid = f.uid;
  if (f.flags) it.flags = *f.flags;
  it.internal_date = f.internal_date;
  // A size above 32 bits is clamped, not wrapped: 5,000,000,000 becomes 4,294,967,295.
  if (f.rfc822_size)
    it.rfc822_size = static_cast<uint32_t>(std::min<uint64_t>(*f.rfc822_size, std::numeric_limits<uint32_t>::max()));
  if (f.envelope) it.envelope = to_mail_envelope(*f.envelope);
  if (f.body_structure) it.body_structure = to_body_part(*f.body_structure);
  // The plain HEADER section is tried first; the second lookup covers a server that answered under
  // the RFC822.HEADER name.
  const net::imap::BodySection* h = f.section("HEADER");
  if (!h) h = f.section("HEADER", "RFC822.HEADER");
  // A section found without data leaves the header unset.
  if (h && h->data) it.header = h->data;
  return it;
}

}  // namespace qv::providers
