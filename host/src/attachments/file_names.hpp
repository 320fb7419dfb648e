// The names attachments get on disk: a sanitised name that is one path
// component, a free variant of it in a folder ("name (1).ext"), and the
// calendar rule of opened attachments.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::attachments {

// The longest file name the file systems here take, in bytes.
inline constexpr size_t kMaxNameBytes = 255;

// Bidirectional controls go (mail/bidi_controls.hpp: the name would show,
// here and in a file manager, in an order that is not its own); "/", ":",
// "\" and NUL become "_"; White_Space is trimmed from both ends;
// an empty result, "." and ".." become "attachment". Leading dots become
// "_": a name from mail never hides its file, nor lands as a start-up file
// such as ".bash_profile" where Downloads is the home folder. A name longer
// than kMaxNameBytes is shortened, keeping its extension and whole
// characters; when the extension does not fit, the name keeps no dot.
std::string sanitize_file_name(std::string_view name);

// Stem and extension of a name: split at the last "." unless that is the
// first character.
struct SplitName {
  std::string stem;
  std::string extension;  // "." and the rest, or empty
};
SplitName split_file_name(std::string_view name);

// The n-th variant of a name: n = 0 is the name itself, else
// "{stem} ({n}){extension}", the stem shortened (whole characters) so that
// the variant fits in kMaxNameBytes; an extension that leaves no room is
// shortened with the rest of the name instead.
std::string numbered_name(const SplitName& split, std::string_view name, uint64_t n);

// The first variant from `first` on at which nothing exists (a link is
// followed; an entry that cannot be examined counts as free). `*n` is set to
// the variant's number.
std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view name, uint64_t first = 0,
                                         uint64_t* n = nullptr);

// Ends with ".ics", ".ical", ".icalendar", ".ifb" or ".vcs" (ASCII case folded).
bool is_calendar_file_name(std::string_view name);
// The MIME type begins "text/calendar" or "application/ics", or the name is
// a calendar file name.
bool is_calendar_attachment(std::string_view mime_type, std::string_view name);
// The name an opened attachment is written under, before sanitising: a
// calendar attachment always ends in a calendar extension.
std::string opened_file_name(std::string_view mime_type, std::string_view name);

}  // namespace qv::attachments
