// "cid:" references (RFC 2392) in message HTML: an inline image's reference
// replaced by its data: URL, on both mail backends.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/types.hpp"

namespace qv::preview {

// A part that "cid:" references may name: its content id (without angle
// brackets) and how to make its URL, asked only when the HTML names it.
struct CidTarget {
  std::string content_id;
  std::function<std::string()> url;
};

// What repeated references may add to the HTML at least, for reading: a part
// named many times costs its URL once per reference, so beyond a part's first
// reference the copies may add no more than this or twice the first copies'
// size, whichever is more; further references stay "cid:" references.
inline constexpr size_t kRepeatedReferenceBytes = size_t{2} << 20;

// Replaces, left to right and case-sensitively in one pass, every "cid:" +
// id in `html` that names the whole id of one of `targets` by that target's
// URL (the first target of an id wins). A reference ends at a quote, white
// space, ")" or ">" (the ends of an attribute value, an unquoted one and a
// CSS url()) or at the end of the text; so the id "img1" leaves "cid:img10"
// and "cid:img1.png" alone. The URLs put in are not read again. Answers
// whether anything was replaced. Repeats are bounded as above only for
// reading: a draft opened for editing is saved again from what its editor
// holds, where a reference left would name no part of the new message and
// its picture would be lost.
bool resolve_cid_references(std::string& html, const std::vector<CidTarget>& targets,
                            mail::DetailUse use = mail::DetailUse::reading);

// Which of `ids` a "cid:" reference in `html` names, found as
// resolve_cid_references finds them (so a part whose Content-ID, without
// its angle brackets, is named is a part the HTML shows), in one pass.
std::vector<bool> referenced_ids(std::string_view html, const std::vector<std::string_view>& ids);

}  // namespace qv::preview
