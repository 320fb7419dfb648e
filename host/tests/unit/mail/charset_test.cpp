/*
 * Tests the charset helpers. encoding_for_label maps a charset label to a canonical encoding name,
 * or to nothing for labels it does not know. decode_bytes, decode_text and decode_text_exactly
 * turn bytes into UTF-8, writing U+FFFD for ill-formed input, and a byte order mark is honoured
 * before the label.
 */
#include <gtest/gtest.h>

#include "mime/charset.hpp"

namespace qv::mime {
namespace {

TEST(Charset, Labels) {
  // Surrounding blanks are trimmed and case ignored; US-ASCII, like Latin1, maps to windows-1252.
  EXPECT_EQ(encoding_for_label(" Latin1\t"), "windows-1252");
  EXPECT_EQ(encoding_for_label("US-ASCII"), "windows-1252");
  EXPECT_EQ(encoding_for_label("ks_c_5601-1987"), "EUC-KR");
  EXPECT_EQ(encoding_for_label("utf8"), "UTF-8");
  EXPECT_EQ(encoding_for_label("x-sjis"), "Shift_JIS");
  // "replacement" decodes any non-empty input to a single U+FFFD, as the "abc" case below shows.
  EXPECT_EQ(encoding_for_label("iso-2022-kr"), "replacement");
  // Both utf-7 and the empty label yield an empty optional.
  EXPECT_FALSE(encoding_for_label("utf-7"));
  EXPECT_FALSE(encoding_for_label(""));
}

TEST(Charset, Decoders) {
  // A nullopt label means none is passed, and the bytes are read as UTF-8. In "\xE2\x82\x41", the
  // truncated sequence gives one U+FFFD and 'A' is read again. The surrogate bytes ED A0 80 give
  // three, one per byte. Under koi8-r, 0xC0 gives U+044E.
  struct Case {
    std::string bytes;
    std::optional<std::string> label;
    std::string want;
  } cases[] = {
      {"a\xC3\xA9", std::nullopt, "a\u00e9"},
      {"a\xC3", std::nullopt, "a\uFFFD"},
      {"\xE2\x82\x41", "utf-8",
       "\uFFFD"
       "A"},
      {"\xED\xA0\x80", "utf-8", "\uFFFD\uFFFD\uFFFD"},
      {"\x81\x80", "windows-1252", "\u0081\u20ac"},
      {"\xEF\xBB\xBFx", "latin1", "x"},
      {std::string("\xFE\xFF\0h\xD8\x3D\xDE\x00", 8), "utf-8", "h\U0001F600"},
      {std::string("\x3D\xD8h\0", 4), "utf-16le", "\uFFFDh"},
      {"x\xC0", "koi8-r", "x\u044e"},
      {"\x82\xA0", "shift_jis", "\u3042"},
      {"\x1B$B$\"\x1B(B", "iso-2022-jp", "\u3042"},
      {"\xA4", "iso-8859-15", "\u20ac"},
      {"abc", "iso-2022-kr", "\uFFFD"},
      {"\x80", "x-user-defined", "\uF780"},
  };
  for (const auto& c : cases) {
    // The view points into c.label, which outlives the call.
    std::optional<std::string_view> label;
    if (c.label) label = *c.label;
    EXPECT_EQ(decode_bytes(c.bytes, label), c.want) << c.bytes;
  }
}

// A byte order mark decides before the label, for the reader's text, the
// exact reading a file is handed over in, and the preview alike; "UTF-16"
// without one is big-endian (RFC 2781 section 4.3).
TEST(Charset, MarkDecidesBeforeLabel) {
  struct Case {
    std::string bytes;
    std::string label;
    std::string want;
  } cases[] = {
      {std::string("\0K\0\xF6", 4), "UTF-16", "K\u00f6"},
      {std::string("\xFE\xFF\0K\0\xF6", 6), "utf-16", "K\u00f6"},
      {std::string("\xFF\xFEK\0\xF6\0", 6), "utf-16", "K\u00f6"},
      {std::string("\xFF\xFEK\0\xF6\0", 6), "UTF-16BE", "K\u00f6"},
      {std::string("\xFE\xFF\0K\0\xF6", 6), "utf-16le", "K\u00f6"},
      {std::string("K\0\xF6\0", 4), "utf-16le", "K\u00f6"},
      {std::string("\xFE\xFF\0K\0\xF6", 6), "windows-1252", "K\u00f6"},
  };
  // Each case runs through all three entry points, which must agree. An FF FE mark beats a
  // "UTF-16BE" label, and an FE FF mark beats even windows-1252.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decode_text(c.bytes, c.label), c.want);
    EXPECT_EQ(decode_text_exactly(c.bytes, c.label), c.want);
    EXPECT_EQ(decode_bytes(c.bytes, std::string_view(c.label)), c.want);
  }
}

}  // namespace
}  // namespace qv::mime
