// Mailbox names in modified UTF-7 (RFC 3501 section 5.1.3), the form in
// which servers list them and expect them back: printable ASCII stands for
// itself except "&", written "&-"; every other run of characters is UTF-16
// in base64 with "," for "/" and no padding, between "&" and "-".
#pragma once

#include <string>
#include <string_view>

namespace qv::net::imap {

// Modified UTF-7 to text; never fails: a run that does not decode is shown
// as it stands, closed with "-".
std::string decode_mailbox_name(std::string_view name);
// Text (UTF-8; an invalid byte counts as U+FFFD) to modified UTF-7.
std::string encode_mailbox_name(std::string_view name);

}  // namespace qv::net::imap
