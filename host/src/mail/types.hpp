// The mail records that travel between providers, commands, the page cache
// and the interface, with their one JSON form.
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

#include "base/json/json.hpp"
#include "mail/flag_color.hpp"
#include "base/util/expected.hpp"

namespace qv::mail {

enum class FolderRole { Inbox, Sent, Drafts, Trash, Junk, Archive, Flagged, All };
enum class MailKind { Newsletter, Notification };

std::string_view folder_role_name(FolderRole r);
std::string_view mail_kind_name(MailKind k);

// Exact, case-sensitive name lookups; the error names the accepted list.
Expected<FolderRole, std::string> folder_role_from_name(std::string_view name);
Expected<MailKind, std::string> mail_kind_from_name(std::string_view name);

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
  std::string name;
  uint64_t size = 0;
  std::string mime_type;
  bool operator==(const MessageAttachment&) const = default;
};

struct MessageDetail {
  MessageSummary summary;  // the first sixteen members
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

// ---- Writers: JSON values (for command answers) --------------------------

json::Value to_json(const Folder& f);
json::Value to_json(const std::vector<Folder>& folders);
json::Value to_json(const EmailAddress& a);
json::Value to_json(const MessageSummary& s);
json::Value to_json(const std::vector<MessageSummary>& list);
json::Value to_json(const SyncState& s);
json::Value to_json(const MessagePage& p);
json::Value to_json(const MessageAttachment& a);
json::Value to_json(const MessageDetail& d);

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
