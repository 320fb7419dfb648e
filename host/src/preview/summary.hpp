// Message summaries: one IMAP FETCH item (flags, dates, structure, header
// section) plus its preview bytes, or a whole parsed message, becomes the
// `MessageSummary` that a list shows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mail/fetch_item.hpp"
#include "mail/types.hpp"
#include "mime/message.hpp"

namespace qv::preview {

struct FlagState {
  bool unread = true;
  std::optional<mail::FlagColor> color;
  bool operator==(const FlagState&) const = default;
};

// Unread = no \Seen. The colour travels in the keywords $MailFlagBit0..2
// (bits 1, 2, 4 of the colour index) and counts only with \Flagged; index 7
// reads as red.
FlagState imap_flag_state(const std::vector<std::string>& flags);
// The keywords that encode a colour (what set_flag stores).
std::vector<std::string> flag_color_keywords(mail::FlagColor color);

// "01-Jul-2024 10:00:00 +0000" -> "2024-07-01T10:00:00+00:00"; none when it
// does not parse.
std::optional<std::string> internal_date_rfc3339(std::string_view internal_date);
// A parsed Date header in RFC 3339, "Z" for a zero offset.
std::string date_rfc3339(const mime::DateTime& d);

// The header lookup of the classifier over a parsed message: the last
// occurrence's raw value; a value that is not UTF-8 counts as absent.
std::optional<std::string> classifier_header(const mime::ParsedMessage& msg, std::string_view name);

mail::MessageSummary summary_from_headers(const mime::ParsedMessage& msg, std::string id, std::string folder_id,
                                          bool unread, std::optional<mail::FlagColor> color,
                                          std::optional<std::string> fallback_date, std::string preview,
                                          bool has_attachments);

// One FETCH item of a listing or a search, with the page's preview context.
// None when the item carries no UID. The sequence number is handed back for
// the caller's ordering.
std::optional<std::pair<uint32_t, mail::MessageSummary>> imap_summary_from_fetch(const mail::FetchItem& item,
                                                                                 const mail::PreviewContext& ctx);

// The same in two steps, for a listing that builds its summaries while the
// preview bytes are still on their way: the summary without a preview (the
// preview of body lines that the header section itself holds is kept
// aside), then the preview that the bytes and those lines make.
struct SummaryInProgress {
  uint32_t seq = 0;
  uint32_t uid = 0;
  mail::MessageSummary summary;
  std::optional<std::string> head;
};
std::optional<SummaryInProgress> imap_summary_before_preview(const mail::FetchItem& item, const std::string& folder_id);
std::pair<uint32_t, mail::MessageSummary> imap_summary_with_preview(SummaryInProgress item,
                                                                    const mail::PreviewContext& ctx);

}  // namespace qv::preview
