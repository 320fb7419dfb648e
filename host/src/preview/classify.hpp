// The automatic-mail classifier: marks mail that no person wrote by hand as
// a newsletter or a notification, with a one-sentence reason. A fixed chain
// of rules; the first that applies decides.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "mail/types.hpp"

namespace qv::preview {

// The value of a header (last occurrence, raw text after the colon), or none.
// Names are matched ASCII case-insensitively by the lookup.
using HeaderLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct MailClass {
  std::optional<mail::MailKind> kind;
  std::optional<std::string> reason;
  bool operator==(const MailClass&) const = default;
};

// A header counts when its value, trimmed of white space, is not empty.
bool has_header(const HeaderLookup& lookup, std::string_view name);

MailClass classify_mail(const HeaderLookup& lookup, std::string_view subject, std::string_view sender_address);

}  // namespace qv::preview
