// What a message's BODYSTRUCTURE tells without downloading it: whether it
// has attachments, their names (RFC 2231 continuations, RFC 2047 words),
// and which text part gives the list preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/fetch_item.hpp"
#include "mime/parameters.hpp"

namespace qv::preview {

bool is_attachment_disposition(const mail::BodyPart& part);
bool imap_has_attachments(const mail::BodyPart& node);
// A list row's attachment chips: each part's name, and its place (its IMAP
// section, as the reader's attachment list gives a part's place): a chip
// opens the part at its place, whatever other parts are called.
struct AttachmentChips {
  std::vector<std::string> names;
  std::vector<std::string> places;
};
AttachmentChips imap_attachment_chips(const mail::BodyPart& node);
// `text_charset`: the charset of the message's text part, which a name
// written in raw 8-bit bytes is read in (mime::header_bytes_in_charset).
std::string imap_part_name(const mail::BodyPart& part, const std::optional<std::string>& text_charset = std::nullopt);

using mime::ParamSegment;
// `lower_name` is the parameter name in lower case.
std::optional<ParamSegment> parameter_segment(const mail::BodyParam& param, std::string_view lower_name);
std::optional<std::string> decode_part_param(const mail::BodyParams& params, std::string_view name,
                                             const std::optional<std::string>& text_charset = std::nullopt);

// Fills the first text/plain and the first text/html part (not attachments
// by disposition) in walk order; embedded messages are not entered.
void preview_text_part(const mail::BodyPart& node, std::vector<uint32_t>& path, std::optional<mail::PreviewPart>& plain,
                       std::optional<mail::PreviewPart>& html);
// The plain candidate, else the HTML candidate.
std::optional<mail::PreviewPart> choose_preview_part(const mail::BodyPart& structure);
// Bytes to fetch for a preview part: 48000 for HTML, 4096 for plain text.
uint32_t preview_byte_count(const mail::PreviewPart& part);
// The part's section for BODY.PEEK[{section}]<0.{count}>: the path's
// numbers joined by ".".
std::string preview_section(const mail::PreviewPart& part);

}  // namespace qv::preview
