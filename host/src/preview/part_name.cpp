#include "preview/part_name.hpp"

#include <limits>

#include "base/util/text.hpp"
#include "mail/bidi_controls.hpp"
#include "mime/message.hpp"
#include "preview/preview_text.hpp"

namespace qv::preview {
namespace {

// An attached message's subject as a file name, read the one way whether it
// came from a server's envelope or from the message itself: unfolded,
// decoded, and every run of white space one blank. The roads give it
// differently spaced (Dovecot's envelope collapses runs of blanks, a
// message's own header keeps its TABs and folds), and a TAB or a line
// break has no place in a file name.
std::string subject_file_stem(std::string_view subject) {
  std::string unfolded;
  unfolded.reserve(subject.size());
  for (char c : subject)
    if (c != '\r' && c != '\n') unfolded += c;
  return collapse_whitespace(mime::decode_encoded_words(text::to_valid_utf8(unfolded)),
                             std::numeric_limits<size_t>::max() / 8);
}

}  // namespace

std::string part_file_name(const PartNaming& part) {
  std::string name;
  if (part.declared)
    name = text::to_valid_utf8(*part.declared);
  else if (part.message)
    name = part.subject ? subject_file_stem(*part.subject) + ".eml" : "message.eml";
  else if (part.calendar)
    name = "invite.ics";
  else
    name = "attachment";
  return mail::without_bidi_controls(name);
}

}  // namespace qv::preview
