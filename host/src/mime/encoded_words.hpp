// RFC 2047 encoded words, rewritten in UTF-8 before GMime (3.2) reads them.
//
// GMime converts a word's text with the system converter under its own
// names for charsets, which do not know labels that mailers write every
// day (windows-31j, x-sjis, x-gbk, x-x-big5, x-cp1256, csiso88598i,
// dos-874, ks_c_5601-1989, ...): such a subject or name read as Latin-1
// garbage while its body, decoded through the Encoding Standard's table
// (charset.hpp), read right. So every word is decoded here through that
// one table, and GMime is handed the same text as UTF-8.
//
// GMime also decodes a run of adjacent "B" words of one charset by joining
// their base64 texts and decoding the join, so the padding that ends any
// word but the last ends the decoding: "=?utf-8?b?zpHOuM6uzr3OsSA=?=
// =?utf-8?b?z4TOv869?=" read as "Αθήνα " alone. Mailers write such runs for
// every long non-Latin subject or name. A run of adjacent words is
// therefore written as one word of its joined text; the words of one
// charset are joined as bytes before they are decoded, so a character
// split between two words (RFC 2047 forbids it; mailers do it) reads whole.
#pragma once

#include <string>
#include <string_view>

namespace qv::mime {

// Where a value stands: free text (Subject), or an address field, where a
// "Q" word holds none of the characters that make the field's structure
// (RFC 2047 section 5 (3)).
enum class WordsIn { Text, Phrase };

// The header value with every run of adjacent encoded words (separated by
// folding white space only, which RFC 2047 section 6.2 says is not shown)
// written as one "=?UTF-8?B?...?=" word of their decoded text. Words whose
// charset the table does not know stay as written (a run of such "B"
// words of one charset joined into one word); a word whose text is no
// valid base64 or quoted text is no word and stays as written.
std::string words_in_utf8(std::string_view value, WordsIn where);

}  // namespace qv::mime
