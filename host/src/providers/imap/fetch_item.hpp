// The protocol client's FETCH response as the summary builder's input:
// member by member, nothing decoded or judged.
#pragma once

#include "mail/fetch_item.hpp"
#include "net/imap/types.hpp"

namespace qv::providers {

mail::Envelope to_mail_envelope(const net::imap::Envelope& e);
mail::BodyPart to_body_part(const net::imap::BodyStructure& b);
// The header section is BODY[HEADER] (or RFC822.HEADER when the server
// answered with that name).
mail::FetchItem to_fetch_item(const net::imap::FetchData& f);

}  // namespace qv::providers
