/*
 * Turns charset labels into canonical encoding names through a table built once, then decodes
 * bytes into UTF-8. Hand-written decoders cover UTF-8, UTF-16, windows-1252 and x-user-defined;
 * every other encoding goes through iconv. reading_of is the single place where a byte order mark
 * is weighed against a label, and the public entry points reach a decoder through it or through
 * encoding_for_label and then decode_marking. decode_marking reports lossy input only by setting a
 * flag, and decode_text_exactly is the only caller that acts on it. decode_text adds the mislabel
 * guesses: valid UTF-8 is kept under ASCII or Latin-1 labels, and invalid UTF-8 under a UTF-8
 * label is read as windows-1252.
 */
#include "mime/charset.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <unordered_map>

#include "base/util/text.hpp"

namespace qv::mime {
namespace {

// Every label is lowercase, so a key lowercased by encoding_for_label can match it; name is a
// literal that the map keeps views of.
struct Entry {
  std::string_view name;
  std::initializer_list<std::string_view> labels;
};

// The label table of the Encoding Standard.
const Entry kTable[] = {
    {"UTF-8", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
    {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
    {"ISO-8859-2",
     {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
      "latin2"}},
    {"ISO-8859-3",
     {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
      "latin3"}},
    {"ISO-8859-4",
     {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
      "latin4"}},
    {"ISO-8859-5",
     {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
      "iso_8859-5:1988"}},
    {"ISO-8859-6",
     {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6", "iso-8859-6-e",
      "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
    {"ISO-8859-7",
     {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7", "iso88597",
      "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
    {"ISO-8859-8",
     {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8", "iso88598",
      "iso_8859-8", "iso_8859-8:1988", "visual"}},
    {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
    {"ISO-8859-10", {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
    {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
    {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
    {"ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
    {"ISO-8859-16", {"iso-8859-16"}},
    {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
    {"KOI8-U", {"koi8-ru", "koi8-u"}},
    {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
    {"windows-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
    {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
    {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
    {"windows-1252",
     {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100", "iso8859-1",
      "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252", "x-cp1252"}},
    {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
    {"windows-1254",
     {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
      "l5", "latin5", "windows-1254", "x-cp1254"}},
    {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
    {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
    {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
    {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
    {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
    {"GBK", {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
    {"gb18030", {"gb18030"}},
    {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
    {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
    {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
    {"Shift_JIS", {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
    {"EUC-KR",
     {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
      "ksc_5601", "windows-949"}},
    {"replacement", {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
    {"UTF-16BE", {"unicodefffe", "utf-16be"}},
    {"UTF-16LE", {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
    {"x-user-defined", {"x-user-defined"}},
};

// Built on the first call, under the language's guarantee for local static initialisation. The
// heap map is never freed, so it stays usable even during static destruction. emplace keeps the
// first name if a label repeats.
const std::unordered_map<std::string, std::string_view>& label_map() {
  static const auto* m = [] {
    auto* map = new std::unordered_map<std::string, std::string_view>();
    for (const auto& e : kTable)
      for (auto l : e.labels) map->emplace(std::string(l), e.name);
    return map;
  }();
  return *m;
}

// The system converter's name for encodings decoded through iconv; the
// choices follow the Encoding Standard's supersets (GBK is decoded as
// gb18030, Big5 as Big5-HKSCS, Shift_JIS as windows-31j, EUC-KR as
// windows-949).
std::string_view iconv_name(std::string_view enc) {
  // Names not listed pass through unchanged, so the canonical name is handed to iconv as it is; if
  // iconv does not know it, decode_iconv falls back to windows-1252 and flags the input.
  if (enc == "GBK" || enc == "gb18030") return "GB18030";
  if (enc == "Big5") return "BIG5-HKSCS";
  if (enc == "Shift_JIS") return "CP932";
  if (enc == "EUC-KR") return "CP949";
  if (enc == "ISO-8859-8-I") return "ISO-8859-8";
  if (enc == "macintosh") return "MACINTOSH";
  if (enc == "x-mac-cyrillic") return "MAC-CYRILLIC";
  if (enc == "windows-874") return "CP874";
  return enc;
}

constexpr const char* kReplacement = "\xEF\xBF\xBD";

// UTF-8 with the standard's error handling: each maximal ill-formed
// subsequence becomes one U+FFFD.
std::string decode_utf8(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0, n = b.size();
  // A run of ASCII bytes is copied with a single append.
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      size_t j = i;
      while (j < n && static_cast<unsigned char>(b[j]) < 0x80) ++j;
      out.append(b.substr(i, j - i));
      i = j;
      continue;
    }
    size_t need;
    // lo and hi bound only the first continuation byte and are then reset to 80..BF. E0 needs A0
    // or more (no overlong forms), ED at most 9F (no surrogates), F0 at least 90, and F4 at most
    // 8F (nothing past U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      need = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      // C0, C1, F5..FF and a stray continuation byte can never start a sequence, so each becomes
      // one U+FFFD and only that byte is consumed.
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = i + 1;
    size_t got = 0;
    while (got < need && j < n) {
      unsigned char d = static_cast<unsigned char>(b[j]);
      if (d < lo || d > hi) break;
      lo = 0x80;
      hi = 0xBF;
      ++j;
      ++got;
    }
    // When a sequence breaks off, the bytes taken so far become one U+FFFD and i resumes at the
    // offending byte, which is tried again as a lead: E2 82 41 gives U+FFFD then "A".
    if (got == need)
      out.append(b.substr(i, j - i));
    else
      out += kReplacement;
    i = j;
  }
  return out;
}

// Surrogates combine as 0x10000 + ((lead - D800) << 10) + (trail - DC00): D83D DE00 gives 0x10000
// + 0xF400 + 0x200 = U+1F600.
std::string decode_utf16(std::string_view b, bool big_endian, bool* malformed) {
  std::string out;
  out.reserve(b.size());
  std::optional<uint32_t> lead;
  size_t i = 0;
  for (; i + 1 < b.size(); i += 2) {
    uint32_t u0 = static_cast<unsigned char>(b[i]), u1 = static_cast<unsigned char>(b[i + 1]);
    uint32_t unit = big_endian ? (u0 << 8) | u1 : (u1 << 8) | u0;
    // A pending lead not followed by a trail becomes U+FFFD, and the current unit then falls
    // through to be read on its own.
    if (lead) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        text::append_utf8(out, 0x10000 + ((*lead - 0xD800) << 10) + (unit - 0xDC00));
        lead.reset();
        continue;
      }
      out += kReplacement;
      *malformed = true;
      lead.reset();
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += kReplacement;
      *malformed = true;
    } else {
      text::append_utf8(out, unit);
    }
  }
  // An odd trailing byte, an unfinished pair, or both together give a single U+FFFD at the end.
  if (lead || i < b.size()) {
    out += kReplacement;
    *malformed = true;
  }
  return out;
}

// Indexed by byte - 0x80 for bytes 80..9F; every byte from A0 up decodes to the code point of the
// same value.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string decode_windows1252(std::string_view b) {
  std::string out;
  out.reserve(b.size() + b.size() / 4);
  for (char ch : b) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += ch;
    else if (c < 0xA0)
      text::append_utf8(out, kWindows1252High[c - 0x80]);
    else
      text::append_utf8(out, c);
  }
  return out;
}

// On a UTF-8 output buffer of 4096 bytes the conversion runs in chunks, and the output of each
// chunk is appended before its error is examined.
std::string decode_iconv(std::string_view b, std::string_view enc, bool* malformed) {
  std::string from(iconv_name(enc));
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  // The encoding cannot be opened, so the whole input is read as windows-1252 and flagged.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    *malformed = true;  // read in another encoding than the one named
    return decode_windows1252(b);
  }
  std::string out;
  out.reserve(b.size() * 2);
  char buf[4096];
  // POSIX iconv takes a non-const char**; it only advances the input pointer.
  char* in = const_cast<char*>(b.data());
  size_t in_left = b.size();
  while (in_left > 0) {
    char* o = buf;
    size_t o_left = sizeof buf;
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) continue;
    // E2BIG only means buffer was full; what it held is already appended, so the loop goes on.
    if (errno == E2BIG) continue;
    out += kReplacement;
    *malformed = true;
    // An invalid sequence costs one U+FFFD and one byte, and conversion resumes after it.
    if (errno == EILSEQ) {
      ++in;
      --in_left;
    } else {  // EINVAL: an incomplete sequence at the end
      break;
    }
  }
  // Flush a stateful decoder (ISO-2022-JP).
  char* o = buf;
  size_t o_left = sizeof buf;
  // Null input makes iconv write the bytes that return a stateful encoder to its initial state.
  iconv(cd, nullptr, nullptr, &o, &o_left);
  out.append(buf, static_cast<size_t>(o - buf));
  iconv_close(cd);
  return out;
}

// A label without the ASCII white space around it.
std::string_view trimmed_label(std::string_view label) {
  // Form feed counts as white space here, vertical tab does not.
  auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!label.empty() && is_ws(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_ws(label.back())) label.remove_suffix(1);
  return label;
}

}  // namespace

// " Latin1 " is trimmed and lowercased to "latin1", which maps to "windows-1252".
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  const auto& m = label_map();
  auto it = m.find(text::to_lower_ascii(trimmed_label(label)));
  if (it == m.end()) return std::nullopt;
  return it->second;
}

namespace {

// The flag is only ever set, never cleared, so callers start it at false. windows-1252 never sets
// it, because every byte maps to a character.
std::string decode_marking(std::string_view bytes, std::string_view enc, bool* malformed) {
  if (enc == "UTF-8") {
    // decode_utf8 does not report errors itself, so validity is checked separately to set the
    // flag.
    if (!text::valid_utf8(bytes)) *malformed = true;
    return decode_utf8(bytes);
  }
  if (enc == "UTF-16LE") return decode_utf16(bytes, false, malformed);
  if (enc == "UTF-16BE") return decode_utf16(bytes, true, malformed);
  if (enc == "windows-1252") return decode_windows1252(bytes);
  // Any non-empty input decodes to a single U+FFFD, whatever its length.
  if (enc == "replacement") {
    if (bytes.empty()) return {};
    *malformed = true;
    return kReplacement;
  }
  if (enc == "x-user-defined") {
    std::string out;
    for (char ch : bytes) {
      unsigned char c = static_cast<unsigned char>(ch);
      if (c < 0x80)
        out += ch;
      else
        text::append_utf8(out, 0xF780 + c - 0x80);
    }
    return out;
  }
  return decode_iconv(bytes, enc, malformed);
}

bool has_non_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

// The malformed flag is thrown away; the result always has U+FFFD where input was bad.
std::string decode_with_encoding(std::string_view bytes, std::string_view enc) {
  bool malformed = false;
  return decode_marking(bytes, enc, &malformed);
}

namespace {

// How a part's bytes are read: the encoding and the length of the byte
// order mark in front of them.
struct Reading {
  std::string_view encoding;
  // Bytes to skip before decoding: 3, 2 or 0.
  size_t mark = 0;
};

// The one decision between a label and a byte order mark. A mark decides
// before any label (the Encoding Standard's decode: EF BB BF is UTF-8,
// FF FE UTF-16LE, FE FF UTF-16BE), so that text in one order labelled
// with the other, or with a legacy charset, reads as written. Without one,
// the label's encoding, except that "UTF-16" as a MIME charset is
// big-endian (RFC 2781 section 4.3: "text labelled UTF-16 with no BOM
// SHOULD be interpreted as being big-endian"; the Encoding Standard reads
// the label as browsers do, little-endian). None for a missing or unknown
// label without a mark.
std::optional<Reading> reading_of(std::string_view bytes, const std::optional<std::string_view>& label) {
  // The byte order mark is tested before the label, so FE FF under "latin1" still reads as
  // UTF-16BE from the third byte.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return Reading{"UTF-8", 3};
  if (bytes.substr(0, 2) == "\xFF\xFE") return Reading{"UTF-16LE", 2};
  if (bytes.substr(0, 2) == "\xFE\xFF") return Reading{"UTF-16BE", 2};
  if (!label) return std::nullopt;
  auto enc = encoding_for_label(*label);
  if (!enc) return std::nullopt;
  // Here "utf-16", which the table maps to UTF-16LE, becomes big-endian; the table lookup above
  // has already shown the label is known.
  if (text::iequals_ascii(trimmed_label(*label), "utf-16")) return Reading{"UTF-16BE", 0};
  return Reading{*enc, 0};
}

// Adapts the owning label to a view; the view points into label, which outlives the call.
std::optional<Reading> reading_of(std::string_view bytes, const std::optional<std::string>& label) {
  std::optional<std::string_view> l;
  if (label) l = *label;
  return reading_of(bytes, l);
}

}  // namespace

// A missing, unknown or UTF-8 label keeps valid UTF-8, including a leading UTF-8 mark. Under
// windows-1252 (the target of "us-ascii" and "latin1") only bytes with some non-ASCII content are
// kept; pure ASCII returns false and is decoded as windows-1252, with the same bytes as the
// result.
bool reads_as_itself(std::string_view bytes, const std::optional<std::string>& label) {
  const auto r = reading_of(bytes, label);
  // A UTF-8 mark is a character of the text read as itself.
  if (!r || r->encoding == "UTF-8") return text::valid_utf8(bytes);
  return r->encoding == "windows-1252" && has_non_ascii(bytes) && text::valid_utf8(bytes);
}

// "caf\xE9" labelled utf-8 is not valid UTF-8, has no mark and reads as UTF-8, so it is decoded as
// windows-1252 into "café". Once a mark is found, the encoding it names wins even when it is
// invalid there.
std::string decode_text(std::string bytes, const std::optional<std::string>& label) {
  if (reads_as_itself(bytes, label)) return bytes;
  const auto r = reading_of(bytes, label);
  if (r && r->mark > 0) return decode_with_encoding(std::string_view(bytes).substr(r->mark), r->encoding);
  if (!r || r->encoding == "UTF-8") return decode_with_encoding(bytes, "windows-1252");
  return decode_with_encoding(bytes, r->encoding);
}

std::optional<std::string> decode_text_exactly(std::string_view bytes, const std::string& label) {
  // A label nobody knows settles nothing, whatever the bytes start with.
  if (!encoding_for_label(label)) return std::nullopt;
  if (reads_as_itself(bytes, label)) return std::string(bytes);
  // r cannot be none, because a known label always yields a reading.
  const auto r = reading_of(bytes, std::optional<std::string>(label));
  if (r->encoding == "UTF-8") return std::nullopt;  // not UTF-8 after all: any reading is a guess
  bool malformed = false;
  // windows-1252 never flags, so it always succeeds. A non-empty "replacement" input is flagged
  // and gives none.
  std::string out = decode_marking(bytes.substr(r->mark), r->encoding, &malformed);
  if (malformed) return std::nullopt;
  return out;
}

// Unlike decode_text, a missing or unknown label means UTF-8 with U+FFFD, never windows-1252.
std::string decode_bytes(std::string_view bytes, std::optional<std::string_view> label) {
  const auto r = reading_of(bytes, label);
  if (!r) return decode_utf8(bytes);
  return decode_with_encoding(bytes.substr(r->mark), r->encoding);
}

std::optional<std::string> decode_labelled(std::string_view bytes, std::string_view label) {
  const auto enc = encoding_for_label(label);
  // "replacement" is refused so that a caller can try decode_with_system_converter. r is non-null
  // because enc is known, and a mark can still override the label.
  if (!enc || *enc == "replacement") return std::nullopt;
  const auto r = reading_of(bytes, std::optional<std::string_view>(label));
  return decode_with_encoding(bytes.substr(r->mark), r->encoding);
}

std::optional<std::string> decode_with_system_converter(std::string_view bytes, std::string_view label) {
  const std::string name(trimmed_label(label));
  if (name.empty()) return std::nullopt;
  // The label is probed as written and the descriptor closed, so a name iconv lacks gives none
  // rather than decode_iconv's windows-1252 fallback. decode_iconv then reopens it through
  // iconv_name.
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  iconv_close(cd);
  bool malformed = false;
  return decode_iconv(bytes, name, &malformed);
}

std::optional<std::string> header_bytes_in_charset(std::string_view raw, const std::optional<std::string>& label) {
  if (!label || text::valid_utf8(raw)) return std::nullopt;
  // UTF-16, replacement and ISO-2022-JP are refused because ASCII bytes do not stand for
  // themselves in them. UTF-8 is refused because raw has already failed validation. No byte order
  // mark is looked for here.
  const auto enc = encoding_for_label(*label);
  if (!enc || *enc == "UTF-8" || *enc == "UTF-16LE" || *enc == "UTF-16BE" || *enc == "replacement" ||
      *enc == "ISO-2022-JP")
    return std::nullopt;
  return decode_with_encoding(raw, *enc);
}

}  // namespace qv::mime
