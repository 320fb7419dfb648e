#include "mail/types.hpp"
#include "base/util/text.hpp"

#include <array>
#include <map>

namespace qv::mail {
namespace {

constexpr std::array<std::string_view, 8> kRoleNames = {"inbox", "sent",    "drafts",  "trash",
                                                        "junk",  "archive", "flagged", "all"};
constexpr std::array<std::string_view, 2> kKindNames = {"newsletter", "notification"};

template <size_t N>
std::string expected_list(const std::array<std::string_view, N>& names) {
  std::string s;
  for (size_t i = 0; i < N; ++i) {
    if (i) s += ", ";
    s += "`" + std::string(names[i]) + "`";
  }
  return s;
}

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
  if (v.is_null()) return std::optional<E>{};
  auto e = read_enum<E>(names, v, what);
  if (!e) return unexpected(std::move(e).error());
  return std::optional<E>(*e);
}

json::Value opt_string(const std::optional<std::string>& s) {
  return s ? json::Value(*s) : json::Value(nullptr);
}

json::Value address_list(const std::vector<EmailAddress>& list) {
  json::Value a = json::Value::array();
  for (const auto& x : list) a.push_back(to_json(x));
  return a;
}

json::Value string_list(const std::vector<std::string>& list) {
  json::Value a = json::Value::array();
  for (const auto& x : list) a.push_back(x);
  return a;
}

// ---- object reading ------------------------------------------------------

// Collects the members of one object by key. Unknown names are skipped; a
// repeated key cannot reach here (the text reader refuses it).
class Members {
 public:
  static Expected<Members, std::string> of(const json::Value& v, std::string_view type) {
    if (!v.is_object()) return unexpected(json::invalid_type(v, "struct " + std::string(type)));
    return Members(v);
  }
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

// ---- to_json ---------------------------------------------------------------

json::Value to_json(const Folder& f) {
  json::Value o = json::Value::object();
  o["id"] = f.id;
  o["name"] = f.name;
  o["role"] = f.role ? json::Value(std::string(folder_role_name(*f.role))) : json::Value(nullptr);
  o["unread"] = f.unread;
  o["total"] = f.total;
  o["depth"] = f.depth;
  o["selectable"] = f.selectable;
  return o;
}

json::Value to_json(const std::vector<Folder>& folders) {
  json::Value a = json::Value::array();
  for (const auto& f : folders) a.push_back(to_json(f));
  return a;
}

json::Value to_json(const EmailAddress& a) {
  json::Value o = json::Value::object();
  o["name"] = opt_string(a.name);
  o["email"] = a.email;
  return o;
}

json::Value to_json(const MessageSummary& s) {
  json::Value o = json::Value::object();
  o["id"] = s.id;
  o["folderId"] = s.folder_id;
  o["from"] = s.from ? to_json(*s.from) : json::Value(nullptr);
  o["to"] = address_list(s.to);
  o["subject"] = s.subject;
  o["preview"] = s.preview;
  o["date"] = opt_string(s.date);
  o["unread"] = s.unread;
  o["flagged"] = s.flagged;
  o["flagColor"] = s.flag_color ? json::Value(std::string(flag_color_name(*s.flag_color))) : json::Value(nullptr);
  o["hasAttachments"] = s.has_attachments;
  o["attachmentNames"] = string_list(s.attachment_names);
  o["mailKind"] = s.mail_kind ? json::Value(std::string(mail_kind_name(*s.mail_kind))) : json::Value(nullptr);
  o["mailKindReason"] = opt_string(s.mail_kind_reason);
  o["threadKey"] = opt_string(s.thread_key);
  o["logoDomain"] = opt_string(s.logo_domain);
  return o;
}

json::Value to_json(const std::vector<MessageSummary>& list) {
  json::Value a = json::Value::array();
  for (const auto& s : list) a.push_back(to_json(s));
  return a;
}

json::Value to_json(const SyncState& s) {
  json::Value o = json::Value::object();
  o["uidValidity"] = s.uid_validity ? json::Value(*s.uid_validity) : json::Value(nullptr);
  o["uidNext"] = s.uid_next ? json::Value(*s.uid_next) : json::Value(nullptr);
  return o;
}

json::Value to_json(const MessagePage& p) {
  json::Value o = json::Value::object();
  o["messages"] = to_json(p.messages);
  o["total"] = p.total;
  o["hasMore"] = p.has_more;
  if (p.sync) o["sync"] = to_json(*p.sync);
  return o;
}

json::Value to_json(const MessageAttachment& a) {
  json::Value o = json::Value::object();
  o["id"] = a.id;
  o["name"] = a.name;
  o["size"] = a.size;
  o["mimeType"] = a.mime_type;
  return o;
}

json::Value to_json(const MessageDetail& d) {
  json::Value o = to_json(d.summary);
  o["cc"] = address_list(d.cc);
  o["bcc"] = address_list(d.bcc);
  o["replyTo"] = address_list(d.reply_to);
  o["html"] = opt_string(d.html);
  o["text"] = opt_string(d.text);
  json::Value atts = json::Value::array();
  for (const auto& a : d.attachments) atts.push_back(to_json(a));
  o["attachments"] = std::move(atts);
  o["messageIdHeader"] = opt_string(d.message_id_header);
  o["references"] = string_list(d.references);
  return o;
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
    if (u >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 15];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

namespace {

// The compact text of the summaries written straight from the structures,
// byte for byte what the JSON library writes for their to_json forms (a
// page of summaries is written on every listing; building the document
// first costs several times more). A string that is not valid UTF-8 goes
// through the library, which replaces what is not.
void put_string(std::string& out, std::string_view s) {
  if (text::valid_utf8(s)) append_json_string(out, s);
  else out += json::to_compact(json::Value(std::string(s)));
}

void put_opt_string(std::string& out, const std::optional<std::string>& s) {
  if (s) put_string(out, *s);
  else out += "null";
}

void put_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

void put_opt_u32(std::string& out, const std::optional<uint32_t>& n) {
  if (n) out += std::to_string(*n);
  else out += "null";
}

void put_address(std::string& out, const EmailAddress& a) {
  out += "{\"name\":";
  put_opt_string(out, a.name);
  out += ",\"email\":";
  put_string(out, a.email);
  out += '}';
}

// A JSON array of `items`, each written by `put`.
template <class T, class Put>
void put_list(std::string& out, const std::vector<T>& items, Put put) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    put(out, items[i]);
  }
  out += ']';
}

void put_summary(std::string& out, const MessageSummary& s) {
  out += "{\"id\":";
  put_string(out, s.id);
  out += ",\"folderId\":";
  put_string(out, s.folder_id);
  out += ",\"from\":";
  if (s.from) put_address(out, *s.from);
  else out += "null";
  out += ",\"to\":";
  put_list(out, s.to, put_address);
  out += ",\"subject\":";
  put_string(out, s.subject);
  out += ",\"preview\":";
  put_string(out, s.preview);
  out += ",\"date\":";
  put_opt_string(out, s.date);
  out += ",\"unread\":";
  put_bool(out, s.unread);
  out += ",\"flagged\":";
  put_bool(out, s.flagged);
  out += ",\"flagColor\":";
  if (s.flag_color) put_string(out, flag_color_name(*s.flag_color));
  else out += "null";
  out += ",\"hasAttachments\":";
  put_bool(out, s.has_attachments);
  out += ",\"attachmentNames\":";
  put_list(out, s.attachment_names, [](std::string& o, const std::string& name) { put_string(o, name); });
  out += ",\"mailKind\":";
  if (s.mail_kind) put_string(out, mail_kind_name(*s.mail_kind));
  else out += "null";
  out += ",\"mailKindReason\":";
  put_opt_string(out, s.mail_kind_reason);
  out += ",\"threadKey\":";
  put_opt_string(out, s.thread_key);
  out += ",\"logoDomain\":";
  put_opt_string(out, s.logo_domain);
  out += '}';
}

void put_summaries(std::string& out, const std::vector<MessageSummary>& list) { put_list(out, list, put_summary); }

}  // namespace

void serialize_folder(const Folder& f, std::string& out) { out += json::to_compact(to_json(f)); }
void serialize_folder_list(const std::vector<Folder>& folders, std::string& out) {
  out += json::to_compact(to_json(folders));
}
void serialize_email_address(const EmailAddress& a, std::string& out) { out += json::to_compact(to_json(a)); }
void serialize_message_page(const MessagePage& p, std::string& out) {
  out.reserve(out.size() + 512 * p.messages.size() + 64);
  out += "{\"messages\":";
  put_summaries(out, p.messages);
  out += ",\"total\":";
  out += std::to_string(p.total);
  out += ",\"hasMore\":";
  put_bool(out, p.has_more);
  if (p.sync) {
    out += ",\"sync\":{\"uidValidity\":";
    put_opt_u32(out, p.sync->uid_validity);
    out += ",\"uidNext\":";
    put_opt_u32(out, p.sync->uid_next);
    out += '}';
  }
  out += '}';
}
void serialize_message_detail(const MessageDetail& d, std::string& out) { out += json::to_compact(to_json(d)); }

void serialize_summaries_entry(std::string& object, bool first, std::string_view key,
                               const std::vector<MessageSummary>& summaries) {
  if (!first) object += ',';
  append_json_string(object, key);
  object += ':';
  put_summaries(object, summaries);
}

void serialize_attachments_entry(std::string& object, const std::vector<MessageAttachment>& attachments) {
  object += ",\"attachments\":[";
  bool first = true;
  for (const auto& a : attachments) {
    if (!first) object += ',';
    first = false;
    object += json::to_compact(to_json(a));
  }
  object += ']';
}

// ---- readers ---------------------------------------------------------------

AddressField email_address_field(std::string_view member) {
  if (member == "name") return AddressField::Name;
  if (member == "email") return AddressField::Email;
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
      case AddressField::Skip: break;
    }
  }
  if (!have_email) return unexpected(json::missing_field("email"));
  return a;
}

Expected<std::optional<SyncState>, std::string> deserialize_sync_state(const json::Value& v) {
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
  QV_TRY(auto names, optional_member(m, "attachmentNames", json::read<std::vector<std::string>>,
                                 std::vector<std::string>{}));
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
  QV_TRY(auto unread, required<uint32_t>(m, "unread", read_u32));
  QV_TRY(auto total, required<uint32_t>(m, "total", read_u32));
  QV_TRY(auto depth, required<uint32_t>(m, "depth", read_u32));
  QV_TRY(auto selectable, required<bool>(m, "selectable", read_bool));
  f.id = std::move(id);
  f.name = std::move(name);
  f.role = role;
  f.unread = unread;
  f.total = total;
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
  QV_TRY(auto v, json::parse(text));
  return deserialize_folder_list(v);
}

Expected<MessagePage, std::string> read_message_page_document(std::string_view text) {
  QV_TRY(auto v, json::parse(text));
  return deserialize_message_page(v);
}


}  // namespace qv::mail
