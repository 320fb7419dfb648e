/*
 * Reads mail records (folders, message summaries, pages, addresses, sync states) from parsed JSON
 * and writes them as compact JSON text. Readers follow one pattern: Members::of checks for an
 * object, then required and optional_member fetch each member and read it with a small reader into
 * locals, so the first error returns before the record is filled. Enumerations are found by index
 * in name tables, and TextWriter writes any record by passing itself to the record's describe
 * function, which calls member, member_if or member_if_any for each field.
 */
#include "mail/types.hpp"
#include "base/util/text.hpp"

#include <array>
#include <map>

namespace qv::mail {
namespace {

// Each name's index is the enum value it reads to and writes from, so this order must match
// FolderRole; likewise kKindNames and MailKind.
constexpr std::array<std::string_view, 8> kRoleNames = {"inbox", "sent",    "drafts",  "trash",
                                                        "junk",  "archive", "flagged", "all"};
constexpr std::array<std::string_view, 2> kKindNames = {"newsletter", "notification"};

// Builds the hint of the error text: the kind names yield "`newsletter`, `notification`".
template <size_t N>
std::string expected_list(const std::array<std::string_view, N>& names) {
  std::string s;
  for (size_t i = 0; i < N; ++i) {
    if (i) s += ", ";
    s += "`" + std::string(names[i]) + "`";
  }
  return s;
}

// Linear search; the found index is cast to E, and an unknown name is clipped with text::clip
// before it enters the error.
template <class E, size_t N>
Expected<E, std::string> enum_from_name(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<E>(i);
  return unexpected("unknown variant `" + text::clip(name) + "`, expected one of " + expected_list(names));
}

// An enumeration value: its name as a string, or the object with exactly one
// member named after it whose value is null.
template <class E, size_t N>
Expected<E, std::string> read_enum(const std::array<std::string_view, N>& names, const json::Value& v,
                                   std::string_view what) {
  if (v.is_string()) return enum_from_name<E>(names, v.get_ref<const std::string&>());
  if (v.is_object()) {
    // The unit-variant form needs exactly one member, so {} and two-member objects are wrong
    // types. The name is checked before the value: {"bogus": 1} reports the unknown variant and
    // {"inbox": 1} reports a non-null value.
    if (v.size() != 1) return unexpected(json::invalid_type(v, what));
    auto it = v.begin();
    auto e = enum_from_name<E>(names, it.key());
    if (!e) return e;
    if (!it.value().is_null()) return unexpected(json::invalid_type(it.value(), "unit variant"));
    return e;
  }
  return unexpected(json::invalid_type(v, what));
}

template <class E, size_t N>
Expected<std::optional<E>, std::string> read_opt_enum(const std::array<std::string_view, N>& names,
                                                      const json::Value& v, std::string_view what) {
  // Null reads as absent; any other value must be a valid name or unit-variant object.
  if (v.is_null()) return std::optional<E>{};
  auto e = read_enum<E>(names, v, what);
  if (!e) return unexpected(std::move(e).error());
  return std::optional<E>(*e);
}

// ---- object reading ------------------------------------------------------

// Collects the members of one object by key. Unknown names are skipped; a
// repeated key cannot reach here (the text reader refuses it).
class Members {
 public:
  // Keeps only a pointer to v, so the JSON value must outlive the Members and the pointers get
  // returns.
  static Expected<Members, std::string> of(const json::Value& v, std::string_view type) {
    if (!v.is_object()) return unexpected(json::invalid_type(v, "struct " + std::string(type)));
    return Members(v);
  }
  // The key is copied into a std::string for the lookup; an absent key gives nullptr, which
  // required and optional_member tell apart from a present null.
  const json::Value* get(std::string_view key) const {
    auto it = v_->find(std::string(key));
    return it == v_->end() ? nullptr : &*it;
  }

 private:
  explicit Members(const json::Value& v) : v_(&v) {}
  const json::Value* v_;
};

template <class T, class F>
Expected<T, std::string> required(const Members& m, std::string_view key, F read) {
  const json::Value* v = m.get(key);
  if (!v) return unexpected(json::missing_field(key));
  return read(*v);
}

Expected<std::string, std::string> read_text(const json::Value& v) { return json::read<std::string>(v); }
Expected<bool, std::string> read_bool(const json::Value& v) { return json::read<bool>(v); }
Expected<uint32_t, std::string> read_u32(const json::Value& v) { return json::read<uint32_t>(v); }
Expected<std::optional<std::string>, std::string> read_opt_text(const json::Value& v) {
  return json::read<std::optional<std::string>>(v);
}
Expected<std::optional<uint32_t>, std::string> read_opt_u32(const json::Value& v) {
  return json::read<std::optional<uint32_t>>(v);
}

template <class T, class F>
Expected<std::vector<T>, std::string> read_list(const json::Value& v, F read_item) {
  if (!v.is_array()) return unexpected(json::invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto r = read_item(item);
    if (!r) return unexpected(std::move(r).error());
    out.push_back(std::move(*r));
  }
  return out;
}

Expected<std::vector<EmailAddress>, std::string> read_address_list(const json::Value& v) {
  return read_list<EmailAddress>(v, deserialize_email_address);
}

// Null gives no address; anything else must be a full EmailAddress.
Expected<std::optional<EmailAddress>, std::string> read_opt_address(const json::Value& v) {
  if (v.is_null()) return std::optional<EmailAddress>{};
  QV_TRY(auto a, deserialize_email_address(v));
  return std::optional<EmailAddress>(std::move(a));
}

// An optional member: absent gives `dflt`.
template <class T, class F>
Expected<T, std::string> optional_member(const Members& m, std::string_view key, F read, T dflt) {
  const json::Value* v = m.get(key);
  if (!v) return dflt;
  return read(*v);
}

}  // namespace

std::string_view folder_role_name(FolderRole r) { return kRoleNames[static_cast<size_t>(r)]; }
std::string_view mail_kind_name(MailKind k) { return kKindNames[static_cast<size_t>(k)]; }

Expected<FolderRole, std::string> folder_role_from_name(std::string_view name) {
  return enum_from_name<FolderRole>(kRoleNames, name);
}
Expected<MailKind, std::string> mail_kind_from_name(std::string_view name) {
  return enum_from_name<MailKind>(kKindNames, name);
}

// ---- compact text ----------------------------------------------------------

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Runs of bytes that stand as they are go out whole.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const unsigned char u = static_cast<unsigned char>(c);
    // The unsigned byte makes every byte from 0x80 plain, so multibyte UTF-8 sequences are copied
    // within runs.
    if (u >= 0x20 && c != '"' && c != '\\') continue;
    // Copies the pending run of plain bytes before the escape; the next run begins after the
    // escaped byte.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
  }
  // The trailing run; for text needing no escape this is the whole string in one append.
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

namespace {

using json::Record;
using json::WireEnum;

// Writes the compact text straight from the records, byte for byte what the
// JSON library writes for their JSON values (a page of summaries is
// written on every listing; building the document first costs several times
// more). A string that is not valid UTF-8 goes through the library, which
// replaces what is not.
struct TextWriter {
  std::string& out;
  // Whether the next member is the object's first, so key writes a comma before every later one.
  bool first = true;

  // Keys are fixed ASCII names: they go out as they are.
  template <size_t N>
  void key(const char (&name)[N]) {
    if (!first) out += ',';
    first = false;
    out += '"';
    // N - 1 leaves out the literal's terminating NUL.
    out.append(name, N - 1);
    out += "\":";
  }
  template <size_t N, class T>
  void member(const char (&name)[N], const T& v) {
    key(name);
    put(out, v);
  }
  template <size_t N, class T>
  void member_if(const char (&name)[N], const std::optional<T>& v) {
    // member_if omits an absent optional entirely, and member_if_any an empty vector, whereas
    // member writes null through put.
    if (!v) return;
    key(name);
    put(out, *v);
  }
  template <size_t N, class T>
  void member_if_any(const char (&name)[N], const std::vector<T>& v) {
    if (v.empty()) return;
    key(name);
    put(out, v);
  }

  static void put(std::string& out, std::string_view s) {
    // Valid UTF-8 takes the fast escaper; anything else is copied into a JSON value and written by
    // the library, which replaces the invalid bytes.
    if (text::valid_utf8(s))
      append_json_string(out, s);
    else
      out += json::to_compact(json::Value(std::string(s)));
  }
  static void put(std::string& out, const std::string& s) { put(out, std::string_view(s)); }
  static void put(std::string& out, bool b) { out += b ? "true" : "false"; }
  static void put(std::string& out, uint32_t n) { out += std::to_string(n); }
  static void put(std::string& out, uint64_t n) { out += std::to_string(n); }
  // Enumerations go out as their wire names, for example Security::StartTls as "starttls".
  template <WireEnum E>
  static void put(std::string& out, E e) {
    put(out, wire_name(e));
  }
  // Each nested record gets a fresh TextWriter, so comma state is per object; describe then calls
  // member, member_if and member_if_any on it.
  template <Record R>
  static void put(std::string& out, const R& r) {
    out += '{';
    TextWriter w{out};
    describe(r, w);
    out += '}';
  }
  template <class T>
  static void put(std::string& out, const std::optional<T>& v) {
    if (v)
      put(out, *v);
    else
      out += "null";
  }
  template <class T>
  static void put(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      put(out, items[i]);
    }
    out += ']';
  }
};

}  // namespace

void serialize_folder(const Folder& f, std::string& out) { TextWriter::put(out, f); }
void serialize_folder_list(const std::vector<Folder>& folders, std::string& out) { TextWriter::put(out, folders); }
void serialize_email_address(const EmailAddress& a, std::string& out) { TextWriter::put(out, a); }
void serialize_message_page(const MessagePage& p, std::string& out) {
  // A capacity hint of 512 bytes per summary plus 64; the text is not limited to it.
  out.reserve(out.size() + 512 * p.messages.size() + 64);
  TextWriter::put(out, p);
}
void serialize_message_detail(const MessageDetail& d, std::string& out) { TextWriter::put(out, d); }

// Appends one "key":[summaries] member to an object the caller opens and closes; the caller says
// whether it is the first member, so no stray comma appears. The key goes through
// append_json_string without a UTF-8 check.
void serialize_summaries_entry(std::string& object, bool first, std::string_view key,
                               const std::vector<MessageSummary>& summaries) {
  if (!first) object += ',';
  append_json_string(object, key);
  object += ':';
  TextWriter::put(object, summaries);
}

void serialize_attachments_entry(std::string& object, const std::vector<MessageAttachment>& attachments) {
  // first is false, so a comma always precedes "attachments": the object must already hold at
  // least one member.
  TextWriter w{object, false};
  w.member("attachments", attachments);
}

// ---- readers ---------------------------------------------------------------

AddressField email_address_field(std::string_view member) {
  if (member == "name") return AddressField::Name;
  if (member == "email") return AddressField::Email;
  // Every other member name is skipped by the readers.
  return AddressField::Skip;
}

Expected<std::optional<FolderRole>, std::string> deserialize_folder_role(const json::Value& v) {
  return read_opt_enum<FolderRole>(kRoleNames, v, "enum FolderRole");
}
Expected<std::optional<FlagColor>, std::string> deserialize_flag_color(const json::Value& v) {
  return read_opt_enum<FlagColor>(kFlagColorNames, v, "enum FlagColor");
}
Expected<std::optional<MailKind>, std::string> deserialize_mail_kind(const json::Value& v) {
  return read_opt_enum<MailKind>(kKindNames, v, "enum MailKind");
}

Expected<EmailAddress, std::string> deserialize_email_address(const json::Value& v) {
  if (!v.is_object()) return unexpected(json::invalid_type(v, "struct EmailAddress"));
  EmailAddress a;
  bool have_email = false;
  // Walks the members directly: unknown ones are skipped, "name" may be null, and "email" must be
  // a string and is the only required member.
  for (auto it = v.begin(); it != v.end(); ++it) {
    switch (email_address_field(it.key())) {
      case AddressField::Name: {
        QV_TRY(auto n, read_opt_text(it.value()));
        a.name = std::move(n);
        break;
      }
      case AddressField::Email: {
        QV_TRY(auto e, read_text(it.value()));
        a.email = std::move(e);
        have_email = true;
        break;
      }
      case AddressField::Skip:
        break;
    }
  }
  // Checked after the walk, so an object lacking "email" fails with this error only once every
  // present member has read without error.
  if (!have_email) return unexpected(json::missing_field("email"));
  return a;
}

Expected<std::optional<SyncState>, std::string> deserialize_sync_state(const json::Value& v) {
  // Null gives no sync state; in an object both "uidValidity" and "uidNext" may be absent or null.
  if (v.is_null()) return std::optional<SyncState>{};
  QV_TRY(auto m, Members::of(v, "SyncState"));
  SyncState s;
  QV_TRY(auto validity, optional_member(m, "uidValidity", read_opt_u32, std::optional<uint32_t>{}));
  QV_TRY(auto next, optional_member(m, "uidNext", read_opt_u32, std::optional<uint32_t>{}));
  s.uid_validity = validity;
  s.uid_next = next;
  return std::optional<SyncState>(s);
}

Expected<MessageSummary, std::string> deserialize_one_summary(const json::Value& v) {
  QV_TRY(auto m, Members::of(v, "MessageSummary"));
  MessageSummary s;
  // Required: id, folderId, to, subject, preview, unread, flagged and hasAttachments; the rest
  // default to none or empty when absent.
  QV_TRY(auto id, required<std::string>(m, "id", read_text));
  QV_TRY(auto folder, required<std::string>(m, "folderId", read_text));
  QV_TRY(auto from, optional_member(m, "from", read_opt_address, std::optional<EmailAddress>{}));
  QV_TRY(auto to, required<std::vector<EmailAddress>>(m, "to", read_address_list));
  QV_TRY(auto subject, required<std::string>(m, "subject", read_text));
  QV_TRY(auto preview, required<std::string>(m, "preview", read_text));
  QV_TRY(auto date, optional_member(m, "date", read_opt_text, std::optional<std::string>{}));
  QV_TRY(auto unread, required<bool>(m, "unread", read_bool));
  QV_TRY(auto flagged, required<bool>(m, "flagged", read_bool));
  QV_TRY(auto color, optional_member(m, "flagColor", deserialize_flag_color, std::optional<FlagColor>{}));
  QV_TRY(auto has_att, required<bool>(m, "hasAttachments", read_bool));
  QV_TRY(auto names,
         optional_member(m, "attachmentNames", json::read<std::vector<std::string>>, std::vector<std::string>{}));
  QV_TRY(auto places,
         optional_member(m, "attachmentPlaces", json::read<std::vector<std::string>>, std::vector<std::string>{}));
  QV_TRY(auto kind, optional_member(m, "mailKind", deserialize_mail_kind, std::optional<MailKind>{}));
  QV_TRY(auto reason, optional_member(m, "mailKindReason", read_opt_text, std::optional<std::string>{}));
  QV_TRY(auto thread, optional_member(m, "threadKey", read_opt_text, std::optional<std::string>{}));
  QV_TRY(auto logo, optional_member(m, "logoDomain", read_opt_text, std::optional<std::string>{}));
  s.id = std::move(id);
  s.folder_id = std::move(folder);
  s.from = std::move(from);
  s.to = std::move(to);
  s.subject = std::move(subject);
  s.preview = std::move(preview);
  s.date = std::move(date);
  s.unread = unread;
  s.flagged = flagged;
  s.flag_color = color;
  s.has_attachments = has_att;
  s.attachment_names = std::move(names);
  s.attachment_places = std::move(places);
  s.mail_kind = kind;
  s.mail_kind_reason = std::move(reason);
  s.thread_key = std::move(thread);
  s.logo_domain = std::move(logo);
  return s;
}

Expected<std::vector<MessageSummary>, std::string> deserialize_message_summary(const json::Value& v) {
  return read_list<MessageSummary>(v, deserialize_one_summary);
}

Expected<Folder, std::string> deserialize_folder(const json::Value& v) {
  QV_TRY(auto m, Members::of(v, "Folder"));
  Folder f;
  QV_TRY(auto id, required<std::string>(m, "id", read_text));
  QV_TRY(auto name, required<std::string>(m, "name", read_text));
  QV_TRY(auto role, optional_member(m, "role", deserialize_folder_role, std::optional<FolderRole>{}));
  // "unread" and "total" must be present but may be null.
  QV_TRY(auto unread, required<std::optional<uint32_t>>(m, "unread", read_opt_u32));
  QV_TRY(auto total, required<std::optional<uint32_t>>(m, "total", read_opt_u32));
  QV_TRY(auto depth, required<uint32_t>(m, "depth", read_u32));
  QV_TRY(auto selectable, required<bool>(m, "selectable", read_bool));
  f.id = std::move(id);
  f.name = std::move(name);
  f.role = role;
  // Counts are known only when both are: unread 3 with total null gives counts_known false and
  // both counts 0.
  f.counts_known = unread && total;
  f.unread = f.counts_known ? *unread : 0;
  f.total = f.counts_known ? *total : 0;
  f.depth = depth;
  f.selectable = selectable;
  return f;
}

Expected<std::vector<Folder>, std::string> deserialize_folder_list(const json::Value& v) {
  return read_list<Folder>(v, deserialize_folder);
}

Expected<MessagePage, std::string> deserialize_message_page(const json::Value& v) {
  QV_TRY(auto m, Members::of(v, "MessagePage"));
  MessagePage p;
  // One bad summary fails the whole page.
  QV_TRY(auto messages, required<std::vector<MessageSummary>>(m, "messages", deserialize_message_summary));
  QV_TRY(auto total, required<uint32_t>(m, "total", read_u32));
  QV_TRY(auto more, required<bool>(m, "hasMore", read_bool));
  QV_TRY(auto sync, optional_member(m, "sync", deserialize_sync_state, std::optional<SyncState>{}));
  p.messages = std::move(messages);
  p.total = total;
  p.has_more = more;
  p.sync = sync;
  return p;
}

Expected<std::vector<Folder>, std::string> read_folder_list_document(std::string_view text) {
  // A parse error returns before any record is read.
  QV_TRY(auto v, json::parse(text));
  return deserialize_folder_list(v);
}

Expected<MessagePage, std::string> read_message_page_document(std::string_view text) {
  QV_TRY(auto v, json::parse(text));
  return deserialize_message_page(v);
}

}  // namespace qv::mail
