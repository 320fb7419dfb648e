// What GMime does with a message's header fields, bounded before it sees
// them. GMime parses every header block of a message as it builds the
// message (the message's own, each part's, each attached message's) and
// reads some of the fields at once, at a cost the sender chooses:
//
// - An address field (From, Sender, Reply-To, To, Cc, Bcc) is parsed by a
//   parser that recurses once per group, and groups may nest: 45,000 nested
//   groups ("a:a:a:…", 96 KB folded) overflow a thread's stack. A field is
//   read up to its `kAddressFieldColons`th colon; what follows reads as
//   blank, so the field reads as the addresses before it. Every colon
//   counts, quoted or not: after a token it cannot read, the parser
//   resumes at the next comma, which may lie inside what looked quoted.
// - An RFC 2047 encoded word "=?charset?B?text?=" is searched for its "?="
//   to the end of the text being decoded, and the search starts again two
//   bytes on when there is none: a run of words that never close costs
//   the square of its length (1 MiB of them in one subject: a minute).
//   So a word that cannot close is no encoded word: its encoding letter
//   reads as "X" (no encoding), and the parser takes it as the text it
//   is. In an unstructured field (Subject, Content-Description, …) the
//   text decoded is the whole field, so a word can close anywhere in it.
//   In an address or parameter field each display name or parameter value
//   is decoded on its own: a word closes there only before the value ends
//   (at white space or at any of the field's delimiters) and within
//   `kEncodedWordBytes`.
// - A Subject is read from its first `kDecodedSubjectBytes`; the rest
//   reads as blank.
//
// Bytes change, never move: every field stays one folded field, line breaks
// stay, and every offset into the message stays where it was.
//
// A header block is the message's first lines, the lines after a line
// that begins with "--" (a part's, once that is a boundary), and the lines
// after a block whose Content-Type is message/* (an attached message's).
// Only lines that read as header fields (or fold one) count, so a body line
// is read as one only when it follows a "--" line and looks like a field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::mime {

// Colons an address field is read up to (and so groups it can nest).
inline constexpr size_t kAddressFieldColons = 256;
// The longest encoded word read in an address or parameter field, its
// delimiters included (RFC 2047 section 2 allows 75 bytes; mailers write
// longer ones).
inline constexpr size_t kEncodedWordBytes = 2048;

// Whether any field of the message needs a bound.
bool header_fields_need_bounds(std::string_view bytes);

// Applies the bounds in place.
void bound_header_fields(std::string& bytes);

}  // namespace qv::mime
