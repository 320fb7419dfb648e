#include "preview/part_name.hpp"

#include "base/util/text.hpp"
#include "mail/bidi_controls.hpp"
#include "mime/message.hpp"

namespace qv::preview {

std::string part_file_name(const PartNaming& part) {
  std::string name;
  if (part.declared)
    name = text::to_valid_utf8(*part.declared);
  else if (part.message)
    name = part.subject ? mime::decode_encoded_words(text::to_valid_utf8(*part.subject)) + ".eml" : "message.eml";
  else if (part.calendar)
    name = "invite.ics";
  else
    name = "attachment";
  return mail::without_bidi_controls(name);
}

}  // namespace qv::preview
