// Reads built messages back with GMime 3, collecting every parser warning,
// so tests can say that what we build parses cleanly and decodes to what
// went in.
#pragma once

#include <gmime/gmime.h>

#include <memory>
#include <string>
#include <vector>

namespace qv::test {

// The static local's initializer runs once per process, and C++ makes that first call thread-safe,
// so every helper below can call this before touching GMime.
inline void gmime_init_once() {
  static bool done = [] {
    g_mime_init();
    return true;
  }();
  (void)done;
}

// Owns one reference to the parsed message and releases it on destruction; copying is deleted so
// that release happens only once. `message` stays null when GMime could not build a message.
struct ParsedMessage {
  GMimeMessage* message = nullptr;
  std::vector<std::string> warnings;
  ParsedMessage() = default;
  ParsedMessage(const ParsedMessage&) = delete;
  ~ParsedMessage() {
    if (message) g_object_unref(message);
  }
};

// The result is heap-allocated so the address of `warnings`, handed to the parser callback below,
// stays fixed while parsing writes into it.
inline std::unique_ptr<ParsedMessage> gmime_parse(const std::string& bytes) {
  gmime_init_once();
  auto out = std::make_unique<ParsedMessage>();
  GMimeParserOptions* opts = g_mime_parser_options_new();
  g_mime_parser_options_set_warning_callback(
      opts,
      [](gint64 offset, GMimeParserWarning code, const gchar* item, gpointer user) {
        // Each warning reads as "warning <code> at <byte offset>: <item>", with a null item
        // written as nothing.
        static_cast<std::vector<std::string>*>(user)->push_back("warning " + std::to_string(int(code)) + " at " +
                                                                std::to_string(offset) + ": " + (item ? item : ""));
      },
      &out->warnings);
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  out->message = g_mime_parser_construct_message(parser, opts);
  g_object_unref(parser);
  g_object_unref(stream);
  g_mime_parser_options_free(opts);
  return out;
}

// The decoded content of a leaf part.
inline std::string gmime_content(GMimeObject* obj) {
  // Writing the data wrapper to a stream undoes the part's transfer encoding, so base64 or
  // quoted-printable content comes back as raw bytes. The cast expects a leaf part. The byte array
  // belongs to the memory stream, so it is copied into the string before the stream is released.
  GMimeDataWrapper* w = g_mime_part_get_content(GMIME_PART(obj));
  GMimeStream* mem = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(w, mem);
  GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
  std::string s(reinterpret_cast<const char*>(arr->data), arr->len);
  g_object_unref(mem);
  return s;
}

inline std::string gmime_content_type(GMimeObject* obj) {
  // GMime returns a newly allocated "type/subtype" string, so it is copied and then freed with
  // g_free.
  char* s = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(obj));
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

struct Addr {
  std::string name;
  std::string email;
  bool operator==(const Addr&) const = default;
};

// A group entry has no single mailbox, so it yields an empty email; a missing list gives an empty
// result.
inline std::vector<Addr> gmime_addresses(GMimeMessage* m, GMimeAddressType type) {
  std::vector<Addr> out;
  InternetAddressList* list = g_mime_message_get_addresses(m, type);
  for (int i = 0; list && i < internet_address_list_length(list); ++i) {
    InternetAddress* a = internet_address_list_get_address(list, i);
    const char* n = internet_address_get_name(a);
    const char* e =
        INTERNET_ADDRESS_IS_MAILBOX(a) ? internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)) : "";
    out.push_back({n ? n : "", e ? e : ""});
  }
  return out;
}

// Names of the top-level headers in order.
inline std::vector<std::string> gmime_header_names(GMimeObject* obj) {
  std::vector<std::string> out;
  GMimeHeaderList* hl = g_mime_object_get_header_list(obj);
  for (int i = 0; i < g_mime_header_list_get_count(hl); ++i)
    out.push_back(g_mime_header_get_name(g_mime_header_list_get_header_at(hl, i)));
  return out;
}

}  // namespace qv::test
