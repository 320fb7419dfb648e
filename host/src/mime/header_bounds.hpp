// What GMime does with a message's header fields, bounded before it sees
// them. GMime parses every header block of a message as it builds the
// message (the message's own, each part's, each attached message's) and
// reads some of the fields at once, at a cost the sender chooses:
//
// - An address field (From, Sender, Reply-To, To, Cc, Bcc) is parsed by a
//   parser that recurses once per group, and groups may nest: 45,000 nested
//   groups ("a:a:a:…", 96 KB folded) overflow a thread's stack. A field is
//   read up to its `kAddressFieldColons`th colon that may open a group;
//   what follows reads as blank, so the field reads as the addresses before
//   it. A colon in a quoted string or a comment opens none ("Team 4: Ops"
//   <t4@example.org>) unless the parser may read on from inside it: after
//   a token it cannot read, the parser resumes at the next "," or ";", and
//   after a domain literal at its "]", which may lie inside what looked
//   quoted. So the colons of a quoted string or comment that holds one of
//   those, or never closes, count.
// - An RFC 2047 encoded word "=?charset?B?text?=" is searched for its "?="
//   to the end of the text being decoded, and the search starts again two
//   bytes on when there is none: a run of words that never close costs
//   the square of its length (1 MiB of them in one subject: a minute).
//   So a word that cannot close is no encoded word: its encoding letter
//   reads as "X" (no encoding), and the parser takes it as the text it
//   is. A word that closes is left as it is and decodes as GMime decodes
//   it, whatever it holds. What "closes" means is where GMime's search
//   stops: in an unstructured field (Subject, Content-Description, …) the
//   text decoded is the whole field. In an address field it is a display
//   name, which runs over commas, dots, spaces, quoted strings and
//   comments up to the "<", ">", ":" or ";" that ends it; in a parameter
//   field a value, quoted up to its closing quote or else up to the next
//   ";". There a word must also close within `kEncodedWordBytes`.
// - A Subject is read from its first `kDecodedSubjectBytes`; the rest
//   reads as blank. What is shown of it ends before the bound, on a whole
//   encoded word and a whole character (unstructured_cut).
//
// These marks are for the parser's input alone; what the list, the reader,
// a saved file or a reply shows is read from the sender's bytes. A subject
// (and a file name, read as one) is decoded in pieces that each cost what
// their bytes do (decode_unstructured); an address field GMime reads at
// small cost is read as written (field_value_to_show), and a longer one
// with the marks of its words that cannot close, which its names and
// addresses then give back (ParsedMessage::addresses).
//
// Bytes change, never move: every field stays one folded field, line breaks
// stay, and every offset into the message stays where it was. The changes
// are for the parser alone: the caller puts the sender's bytes back once
// the parser has read the fields (BoundEdits), so every part, body and
// attached message is cut from what was sent.
//
// A header block is one where GMime's parser reads one: the message's
// first lines, a part's after a line that is a boundary of a multipart
// around it (its Content-Type names the boundary), and an attached
// message's (message/rfc822 that is not transfer-encoded) after its part's.
// A body line is never read as a field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mime {

// Colons an address field is read up to (and so groups it can nest).
inline constexpr size_t kAddressFieldColons = 256;
// The longest encoded word read in an address or parameter field, its
// delimiters included (RFC 2047 section 2 allows 75 bytes; mailers write
// longer ones).
inline constexpr size_t kEncodedWordBytes = 2048;

// The fields a bound changed, each with its value as sent, to be put back.
class BoundEdits {
 public:
  bool empty() const { return fields_.empty(); }
  // Puts the sender's bytes back into the bytes the bounds were applied to.
  void undo(char* data, size_t size) const;
  // The sender's form of a raw value GMime read (the value after a field's
  // colon, its line break included) of the field at `offset` in the
  // bounded bytes whose name as written is `name_len` bytes long; the value
  // itself when no bound changed it.
  std::string as_sent(std::string_view raw, size_t offset, size_t name_len) const;

 private:
  friend class BoundsApplier;
  struct Changed {
    size_t at;  // where the value starts
    std::string bounded, sent;
    size_t block_at;  // where its block starts when it is the block's first field, else npos
  };
  std::vector<Changed> fields_;  // by position
};

// Applies the bounds in place; what they changed.
BoundEdits bound_header_fields(char* data, size_t size);
inline BoundEdits bound_header_fields(std::string& bytes) { return bound_header_fields(bytes.data(), bytes.size()); }

// One field's value (the text after its colon) as the parser is handed it
// once bounded: for a reading of one field outside a message.
std::string bounded_field_value(std::string_view name, std::string_view value);

// The same for a value read to be shown (an address field's names): one of
// at most `kEncodedWordBytes` keeps its encoded words as written, so that a
// name mentioning "=?UTF-8?Q?" reads as its sender wrote it; GMime reads
// so short a value at small cost.
std::string field_value_to_show(std::string_view name, std::string_view value);

// How much of an unstructured value as sent (a Subject's text after its
// colon) is read when only its first `most` bytes may be: a cut never
// runs through an encoded word (one the bound would cut is left out
// whole, with the blanks before it) nor through a UTF-8 character, so what
// is shown and replied is the sender's text up to where the cut falls. A
// value that fits is read whole. Linear in the value's length.
size_t unstructured_cut(std::string_view value, size_t most);

// The value of an unstructured field (a Subject's text after its colon, as
// the sender wrote it) decoded as GMime decodes it: unfolded, its runs of
// base64 words joined (encoded_words.hpp), its words decoded with their
// charsets. A word that never closes reads as the text the sender wrote,
// and the whole costs time linear in the value's length (GMime alone
// searches the rest of the value for the end of every such word).
std::string decode_unstructured(std::string_view value);

}  // namespace qv::mime
