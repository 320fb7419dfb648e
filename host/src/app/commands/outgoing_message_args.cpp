/*
 * Reads the outgoing message, its addresses and its attachments from JSON through per-record field
 * tables, and writes the contract shapes of the same records. Each record type has one static
 * array of Field entries giving key, whether required, a shape string and a setter; read_record
 * walks that array for either an object or an array argument, and record_shape turns the same
 * array into a contract record. Because reader and contract come from one table, adding or
 * reordering an entry changes both the accepted input and the declared shape, and for arrays it
 * changes which position feeds which member.
 */
#include "app/commands/outgoing_message_args.hpp"

#include <algorithm>
#include <array>
#include <functional>

namespace qv::commands {
using message::EmailAddress;
using message::OutgoingAttachment;
using message::OutgoingMessage;

namespace {

using Error = std::string;
template <class T>
using Read = Expected<T, Error>;

// One field of a record: its key, whether it must be present, the shape of
// its value (compact JSON in the contract file's notation), and how its
// value is stored into the record.
template <class R>
struct Field {
  const char* key;
  bool required;
  const char* shape;
  std::function<Expected<void, Error>(R&, const json::Value&)> read;
};

// The fields' shapes as a contract record.
template <class R, size_t N>
json::Value record_shape(const std::array<Field<R>, N>& fields) {
  json::Value out = json::Value::object();
  for (const auto& f : fields) {
    // The shape strings are literals in the tables below and are parsed each time a contract is
    // written.
    json::Value shape = json::parse(f.shape).value();
    // For example, the optional "name" of EmailAddress becomes {"optional":{"nullable":"string"}},
    // while the required "email" stays "string".
    out[f.key] = f.required ? shape : json::Value{{"optional", shape}};
  }
  return out;
}

std::string invalid_length(size_t n, const std::string& expected) {
  return "invalid length " + std::to_string(n) + ", expected " + expected;
}

// Reads a record from an object or an array with the shared rules.
template <class R, size_t N>
Read<R> read_record(const json::Value& v, const char* name, const std::array<Field<R>, N>& fields) {
  // Value-initialized, so members whose keys are absent keep their defaults.
  R out{};
  if (v.is_object()) {
    // The keys in ascending byte order: that is the order in which values are
    // looked at, so the error for the smallest wrong key wins.
    std::vector<const std::string*> keys;
    keys.reserve(v.size());
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(&it.key());
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
    std::array<bool, N> seen{};
    for (const std::string* k : keys) {
      for (size_t i = 0; i < N; ++i) {
        // A key that matches no field is skipped without being read.
        if (*k != fields[i].key) continue;
        auto r = fields[i].read(out, v.at(*k));
        if (!r) return unexpected(std::move(r).error());
        seen[i] = true;
        break;
      }
    }
    // Checked only after all present keys are read, so a wrong value is reported before a missing
    // field; missing fields are looked for in declaration order, e.g. {"name":"A"} as an
    // EmailAddress fails on "email".
    for (size_t i = 0; i < N; ++i)
      if (!seen[i] && fields[i].required) return unexpected(json::missing_field(fields[i].key));
    return out;
  }
  if (v.is_array()) {
    // For an OutgoingAttachment this reads "struct OutgoingAttachment with 3 elements".
    const std::string with = std::string("struct ") + name + " with " + std::to_string(N) + " elements";
    for (size_t i = 0; i < N; ++i) {
      if (i < v.size()) {
        auto r = fields[i].read(out, v.at(i));
        if (!r) return unexpected(std::move(r).error());
      } else if (fields[i].required) {
        // An array stopping before a required field fails with its own length: a one-element
        // OutgoingAttachment array fails at i = 1 as "invalid length 1, expected struct
        // OutgoingAttachment with 3 elements".
        return unexpected(invalid_length(i, with));
      }
    }
    // Excess length is checked only after the first N elements are read, so a bad value among them
    // is reported instead.
    if (v.size() > N) return unexpected(invalid_length(v.size(), "fewer elements in array"));
    return out;
  }
  return unexpected(json::invalid_type(v, std::string("struct ") + name));
}

Read<std::string> text(const json::Value& v) { return json::read<std::string>(v); }

Read<std::optional<std::string>> opt_text(const json::Value& v) {
  // Null gives an empty optional; any other value must be a string.
  if (v.is_null()) return std::optional<std::string>{};
  auto r = text(v);
  if (!r) return unexpected(std::move(r).error());
  return std::optional<std::string>(std::move(r).value());
}

template <class T, class F>
Read<std::vector<T>> list_of(const json::Value& v, F item) {
  // Fails on the first element that does not read, with that element's error; nothing is kept from
  // the earlier ones.
  if (!v.is_array()) return unexpected(json::invalid_type(v, "a sequence"));
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto r = item(e);
    if (!r) return unexpected(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return out;
}

// Stores the reader's value into `member`.
template <class R, class T, class F>
std::function<Expected<void, Error>(R&, const json::Value&)> into(T R::*member, F reader) {
  // The setter writes the member only when the reader succeeds, so a failed field leaves the
  // member as it was.
  return [member, reader](R& r, const json::Value& v) -> Expected<void, Error> {
    auto x = reader(v);
    if (!x) return unexpected(std::move(x).error());
    r.*member = std::move(x).value();
    return {};
  };
}

}  // namespace

namespace {

const std::array<Field<EmailAddress>, 2>& email_address_fields() {
  // Built once on first call; the array order is also the element order for array input, name then
  // email.
  static const std::array<Field<EmailAddress>, 2> fields = {{
      {"name", false, R"({"nullable":"string"})", into(&EmailAddress::name, opt_text)},
      {"email", true, R"("string")", into(&EmailAddress::email, text)},
  }};
  return fields;
}

const std::array<Field<OutgoingAttachment>, 3>& outgoing_attachment_fields() {
  static const std::array<Field<OutgoingAttachment>, 3> fields = {{
      {"name", true, R"("string")", into(&OutgoingAttachment::name, text)},
      {"mimeType", true, R"("string")", into(&OutgoingAttachment::mime_type, text)},
      {"data", true, R"("string")", into(&OutgoingAttachment::data, text)},
  }};
  return fields;
}

const std::array<Field<OutgoingMessage>, 11>& outgoing_message_fields() {
  using M = OutgoingMessage;
  // Null or a missing "from" gives no sender; otherwise it must read as a full EmailAddress.
  auto opt_address = [](const json::Value& x) -> Read<std::optional<EmailAddress>> {
    if (x.is_null()) return std::optional<EmailAddress>{};
    auto r = read_email_address(x);
    if (!r) return unexpected(std::move(r).error());
    return std::optional<EmailAddress>(std::move(r).value());
  };
  auto texts = [](const json::Value& x) { return list_of<std::string>(x, text); };
  auto attachments = [](const json::Value& x) { return list_of<OutgoingAttachment>(x, read_outgoing_attachment); };
  // Array input follows this order, so "to" is element 1 and "subject" element 4; cc, bcc,
  // references and attachments default to empty when absent.
  static const std::array<Field<M>, 11> fields = {{
      {"from", false, R"({"nullable":"EmailAddress"})", into(&M::from, opt_address)},
      {"to", true, R"({"array":"EmailAddress"})", into(&M::to, read_email_address_list)},
      {"cc", false, R"({"array":"EmailAddress"})", into(&M::cc, read_email_address_list)},
      {"bcc", false, R"({"array":"EmailAddress"})", into(&M::bcc, read_email_address_list)},
      {"subject", true, R"("string")", into(&M::subject, text)},
      {"html", true, R"("string")", into(&M::html, text)},
      {"text", true, R"("string")", into(&M::text, text)},
      {"inReplyTo", false, R"({"nullable":"string"})", into(&M::in_reply_to, opt_text)},
      {"references", false, R"({"array":"string"})", into(&M::references, texts)},
      {"replyToMessageId", false, R"({"nullable":"string"})", into(&M::reply_to_message_id, opt_text)},
      {"attachments", false, R"({"array":"OutgoingAttachment"})", into(&M::attachments, attachments)},
  }};
  return fields;
}

}  // namespace

Expected<EmailAddress, std::string> read_email_address(const json::Value& v) {
  return read_record(v, "EmailAddress", email_address_fields());
}

Expected<std::vector<EmailAddress>, std::string> read_email_address_list(const json::Value& v) {
  return list_of<EmailAddress>(v, read_email_address);
}

Expected<OutgoingAttachment, std::string> read_outgoing_attachment(const json::Value& v) {
  return read_record(v, "OutgoingAttachment", outgoing_attachment_fields());
}

Expected<OutgoingMessage, std::string> read_outgoing_message(const json::Value& v) {
  return read_record(v, "OutgoingMessage", outgoing_message_fields());
}

json::Value outgoing_message_shape(json::Value& inputs) {
  // The three records are written under their type names, which the array shapes above refer to,
  // and the returned name points at the top record.
  inputs["EmailAddress"] = record_shape(email_address_fields());
  inputs["OutgoingAttachment"] = record_shape(outgoing_attachment_fields());
  inputs["OutgoingMessage"] = record_shape(outgoing_message_fields());
  return "OutgoingMessage";
}

}  // namespace qv::commands
