// Graph message objects turned into the mail records. The conversions never
// fail: a member that is missing or of another JSON type takes a fixed
// default. Pure: no Asio, so the fuzz build compiles them alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.hpp"
#include "mail/types.hpp"

namespace qv::providers {

// The members a summary is made from: the $select of list and search requests.
inline constexpr const char* GRAPH_SUMMARY_SELECT =
    "id,subject,from,toRecipients,receivedDateTime,bodyPreview,isRead,flag,categories,hasAttachments,"
    "parentFolderId,conversationId,internetMessageHeaders";

// The category names of the seven flag colours, in colour order.
inline constexpr const char* COLOUR_CATEGORIES[] = {"Red category",   "Orange category", "Yellow category",
                                                    "Green category", "Blue category",   "Purple category",
                                                    "Gray category"};

std::string_view colour_category(mail::FlagColor c);
// The colour a category names, ignoring ASCII letter case.
std::optional<mail::FlagColor> flag_color_from_category(std::string_view category);

// {"emailAddress": {"name", "address"}}: none without a string address; the
// name only when it is a non-empty string.
std::optional<mail::EmailAddress> graph_email_address(const json::Value& recipient);
std::vector<mail::EmailAddress> graph_recipient_list(const json::Value& list);

// The first "internetMessageHeaders" entry of that name (ASCII case
// ignored): its value when a string, else "". None without such an entry.
std::optional<std::string> graph_header_value(const json::Value& message, std::string_view name);

mail::MessageSummary graph_message_summary(const json::Value& message, const std::string& folder_id);
std::vector<mail::MessageSummary> graph_summaries(const std::vector<json::Value>& messages,
                                                  const std::string& folder_id);

// One entry of a message's attachment list (non-inline entries only are
// shown as attachments).
mail::MessageAttachment graph_attachment_record(const json::Value& attachment);
bool graph_is_inline(const json::Value& attachment);

// The words of the first "References" header entry (angle brackets kept).
std::vector<std::string> graph_references(const json::Value& message);

// A media type as it may stand inside a data: URL in message HTML: a
// type/subtype pair of RFC 6838 restricted names (letters, digits and
// "!#$&-^_.+"), else none. An attachment's contentType is the sender's
// text and must not break out of the attribute it lands in.
std::optional<std::string> safe_media_type(std::string_view content_type);

// An inline attachment as Graph hands it over: its content id, its media
// type (already `safe_media_type`) and its bytes in base64.
struct GraphInlineImage {
  std::string content_id;
  std::string media_type;
  std::string base64_bytes;
};

// Replaces the "cid:" references to the images' whole content ids in `html`
// (one pass, left to right, case-sensitive, the first image of an id
// winning; see preview::resolve_cid_references, which also bounds what
// repeated references add) with "data:{type};base64,{bytes}".
void replace_cid(std::string& html, const std::vector<GraphInlineImage>& images,
                 mail::DetailUse use = mail::DetailUse::reading);

}  // namespace qv::providers
