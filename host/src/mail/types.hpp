// The mail records that travel between providers, commands, the page cache
// and the interface, with their one JSON form: each record's members in wire
// order, written down once in its `describe` list (base/json/describe.hpp).
//
// Writers produce compact JSON with members always in declared order (the
// page cache is a stored format, so the text is fixed). Readers take
// members in any order, skip unknown names, fail on a repeated key or a
// missing required one, and give none / an empty list for absent optionals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/describe.hpp"
#include "base/json/json.hpp"
#include "base/util/expected.hpp"
#include "mail/flag_color.hpp"

namespace qv::mail {

enum class FolderRole { Inbox, Sent, Drafts, Trash, Junk, Archive, Flagged, All };
enum class MailKind { Newsletter, Notification };

std::string_view folder_role_name(FolderRole r);
std::string_view mail_kind_name(MailKind k);

// Exact, case-sensitive name lookups; the error names the accepted list.
Expected<FolderRole, std::string> folder_role_from_name(std::string_view name);
Expected<MailKind, std::string> mail_kind_from_name(std::string_view name);

// The enumerations travel as their names.
inline std::string_view wire_name(FolderRole r) { return folder_role_name(r); }
inline std::string_view wire_name(MailKind k) { return mail_kind_name(k); }
inline std::string_view wire_name(FlagColor c) { return flag_color_name(c); }

struct Folder {
  std::string id;
  std::string name;
  std::optional<FolderRole> role;
  uint32_t unread = 0;
  uint32_t total = 0;
  uint32_t depth = 0;
  bool selectable = true;
  // False when the server answered no counts for the folder; the listing's
  // caller then takes the last counts it knew, and without those `unread`
  // and `total` go out as null.
  bool counts_known = true;
  bool operator==(const Folder&) const = default;
};

struct EmailAddress {
  std::optional<std::string> name;
  std::string email;
  bool operator==(const EmailAddress&) const = default;
};

struct MessageSummary {
  std::string id;
  std::string folder_id;
  std::optional<EmailAddress> from;
  std::vector<EmailAddress> to;
  std::string subject;
  std::string preview;
  std::optional<std::string> date;
  bool unread = false;
  bool flagged = false;
  std::optional<FlagColor> flag_color;
  bool has_attachments = false;
  std::vector<std::string> attachment_names;
  // Where each of those parts lies in its message, as the reader's
  // attachment list names a part's place (MessageAttachment::place): a
  // chip opens the part at its place, never one found by its name.
  std::vector<std::string> attachment_places;
  std::optional<MailKind> mail_kind;
  std::optional<std::string> mail_kind_reason;
  std::optional<std::string> thread_key;
  std::optional<std::string> logo_domain;
  bool operator==(const MessageSummary&) const = default;
};

struct SyncState {
  std::optional<uint32_t> uid_validity;
  std::optional<uint32_t> uid_next;
  bool operator==(const SyncState&) const = default;
};

struct MessagePage {
  std::vector<MessageSummary> messages;
  uint32_t total = 0;
  bool has_more = false;
  std::optional<SyncState> sync;
  bool operator==(const MessagePage&) const = default;
};

struct MessageAttachment {
  std::string id;
  // Where the part lies in its message: its IMAP section ("2", "1.3"; "1"
  // for a message that is a single part), or the provider's own id for
  // an attachment of a message that has no MIME structure to tell.
  std::string place;
  std::string name;
  uint64_t size = 0;
  std::string mime_type;
  bool operator==(const MessageAttachment&) const = default;
};

// What a message detail is for: the reader, which may leave a picture named
// over and over to show as missing past a bound; or a compose window that
// reopens a draft to edit it and save it again, which needs every picture
// at each place it stands (preview::resolve_cid_references).
enum class DetailUse { reading, editing };

struct MessageDetail {
  MessageSummary summary;  // the first seventeen members
  std::vector<EmailAddress> cc;
  std::vector<EmailAddress> bcc;
  std::vector<EmailAddress> reply_to;
  std::optional<std::string> html;
  std::optional<std::string> text;
  std::vector<MessageAttachment> attachments;
  std::optional<std::string> message_id_header;
  std::vector<std::string> references;
  bool operator==(const MessageDetail&) const = default;
};

// ---- The wire form ----------------------------------------------------------
//
// Both writers (the JSON values of command answers and the compact text of
// the page cache) walk these lists, so the two can only differ in how they
// spell a value, which the tests compare byte for byte.

constexpr std::string_view record_name(const Folder&) { return "Folder"; }
template <class W>
void describe(const Folder& f, W& w) {
  w.member("id", f.id);
  w.member("name", f.name);
  w.member("role", f.role);
  // Counts the server did not give, and that no earlier listing knew,
  // travel as null: the interface shows them as not known, never as 0.
  w.member("unread", f.counts_known ? std::optional<uint32_t>(f.unread) : std::nullopt);
  w.member("total", f.counts_known ? std::optional<uint32_t>(f.total) : std::nullopt);
  w.member("depth", f.depth);
  w.member("selectable", f.selectable);
}

constexpr std::string_view record_name(const EmailAddress&) { return "EmailAddress"; }
template <class W>
void describe(const EmailAddress& a, W& w) {
  w.member("name", a.name);
  w.member("email", a.email);
}

constexpr std::string_view record_name(const MessageSummary&) { return "MessageSummary"; }
template <class W>
void describe(const MessageSummary& s, W& w) {
  w.member("id", s.id);
  w.member("folderId", s.folder_id);
  w.member("from", s.from);
  w.member("to", s.to);
  w.member("subject", s.subject);
  w.member("preview", s.preview);
  w.member("date", s.date);
  w.member("unread", s.unread);
  w.member("flagged", s.flagged);
  w.member("flagColor", s.flag_color);
  w.member("hasAttachments", s.has_attachments);
  w.member("attachmentNames", s.attachment_names);
  w.member("attachmentPlaces", s.attachment_places);
  w.member("mailKind", s.mail_kind);
  w.member("mailKindReason", s.mail_kind_reason);
  w.member("threadKey", s.thread_key);
  w.member("logoDomain", s.logo_domain);
}

constexpr std::string_view record_name(const SyncState&) { return "SyncState"; }
template <class W>
void describe(const SyncState& s, W& w) {
  w.member("uidValidity", s.uid_validity);
  w.member("uidNext", s.uid_next);
}

constexpr std::string_view record_name(const MessagePage&) { return "MessagePage"; }
template <class W>
void describe(const MessagePage& p, W& w) {
  w.member("messages", p.messages);
  w.member("total", p.total);
  w.member("hasMore", p.has_more);
  w.member_if("sync", p.sync);
}

constexpr std::string_view record_name(const MessageAttachment&) { return "MessageAttachment"; }
template <class W>
void describe(const MessageAttachment& a, W& w) {
  w.member("id", a.id);
  w.member("place", a.place);
  w.member("name", a.name);
  w.member("size", a.size);
  w.member("mimeType", a.mime_type);
}

// The summary's members come first, then the detail's own.
constexpr std::string_view record_name(const MessageDetail&) { return "MessageDetail"; }
template <class W>
void describe(const MessageDetail& d, W& w) {
  describe(d.summary, w);
  w.member("cc", d.cc);
  w.member("bcc", d.bcc);
  w.member("replyTo", d.reply_to);
  w.member("html", d.html);
  w.member("text", d.text);
  w.member("attachments", d.attachments);
  w.member("messageIdHeader", d.message_id_header);
  w.member("references", d.references);
}

// ---- Writers: compact text appended to a buffer --------------------------

void serialize_folder(const Folder& f, std::string& out);
void serialize_folder_list(const std::vector<Folder>& folders, std::string& out);
void serialize_email_address(const EmailAddress& a, std::string& out);
void serialize_message_page(const MessagePage& p, std::string& out);
void serialize_message_detail(const MessageDetail& d, std::string& out);

// Appends one member of an object being written: `key`, then the array of
// summaries. `first` says whether it is the object's first member (no comma).
void serialize_summaries_entry(std::string& object, bool first, std::string_view key,
                               const std::vector<MessageSummary>& summaries);
// The `attachments` member (never the first member of its object).
void serialize_attachments_entry(std::string& object, const std::vector<MessageAttachment>& attachments);

// Appends `s` as a JSON string: quote and backslash escaped, \b \t \n \f \r,
// other control characters as \u00xx, everything else (solidus, non-ASCII)
// as its UTF-8 bytes.
void append_json_string(std::string& out, std::string_view s);

// ---- Readers --------------------------------------------------------------

enum class AddressField { Name, Email, Skip };
// Which EmailAddress member a JSON member name stands for (exact match).
AddressField email_address_field(std::string_view member);

Expected<std::optional<FolderRole>, std::string> deserialize_folder_role(const json::Value& v);
Expected<std::optional<FlagColor>, std::string> deserialize_flag_color(const json::Value& v);
Expected<std::optional<MailKind>, std::string> deserialize_mail_kind(const json::Value& v);
Expected<EmailAddress, std::string> deserialize_email_address(const json::Value& v);
Expected<std::optional<SyncState>, std::string> deserialize_sync_state(const json::Value& v);
Expected<MessageSummary, std::string> deserialize_one_summary(const json::Value& v);
// The array that is the value of a page's `messages`.
Expected<std::vector<MessageSummary>, std::string> deserialize_message_summary(const json::Value& v);
Expected<Folder, std::string> deserialize_folder(const json::Value& v);
Expected<std::vector<Folder>, std::string> deserialize_folder_list(const json::Value& v);
Expected<MessagePage, std::string> deserialize_message_page(const json::Value& v);

// Whole documents (cache files): whitespace around the value only.
Expected<std::vector<Folder>, std::string> read_folder_list_document(std::string_view text);
Expected<MessagePage, std::string> read_message_page_document(std::string_view text);

}  // namespace qv::mail
