// The one rule by which a part is named, wherever it is read: a list row's
// chip (the server's BODYSTRUCTURE), the reader's attachment list and the
// file that Save, Open and Forward make (the parsed message). The same part
// gets the same name on every road, so a chip's name finds its part.
#pragma once

#include <optional>
#include <string>

namespace qv::preview {

struct PartNaming {
  std::optional<std::string> declared;  // Content-Disposition "filename", else Content-Type "name", decoded
  bool calendar = false;                // text/calendar or application/ics
  bool message = false;                 // an attached message (message/rfc822)
  // An attached message's Subject as written (RFC 2047 words not yet
  // decoded); none without one.
  std::optional<std::string> subject;
};

// The declared name (an empty one too); else, for an attached message, its
// subject unfolded, decoded and with each run of white space one blank,
// followed by ".eml" ("message.eml" without a subject); else
// "invite.ics" for a calendar part; else "attachment". Valid UTF-8, without
// bidirectional controls.
std::string part_file_name(const PartNaming& part);

}  // namespace qv::preview
