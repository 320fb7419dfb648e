#include "mime/header_block.hpp"

#include "base/util/text.hpp"

namespace qv::mime {
namespace {

// RFC 5322 section 3.6.8: ftext = %d33-57 / %d59-126 (printable US-ASCII
// but ":").
bool is_ftext(unsigned char c) { return c >= 33 && c <= 126 && c != ':'; }

bool is_wsp(char c) { return c == ' ' || c == '\t'; }

// field = field-name *WSP ":" ... (the white space before the colon is the
// obsolete syntax of RFC 5322 section 4.5, which GMime accepts too).
bool is_field_line(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && is_ftext(static_cast<unsigned char>(line[i]))) ++i;
  if (i == 0) return false;
  while (i < line.size() && is_wsp(line[i])) ++i;
  return i < line.size() && line[i] == ':';
}

// A line without its line break (LF, or CR LF).
std::string_view without_break(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The byte ranges of the header block's Subject fields past their first
// `kDecodedSubjectBytes`, each up to the end of the field's last line.
template <class F>
void each_overlong_subject(std::string_view bytes, F&& f) {
  // Most sources are too short to hold one (a list's header sections).
  if (bytes.size() <= kDecodedSubjectBytes) return;
  const size_t end = find_header_block(bytes).end;
  size_t pos = 0;
  while (pos < end) {
    size_t lf = bytes.find('\n', pos);
    size_t next = lf == std::string_view::npos ? bytes.size() : lf + 1;
    std::string_view line = without_break(bytes.substr(pos, next - pos));
    const bool subject = is_field_line(line) && line.size() > 7 && text::iequals_ascii(line.substr(0, 7), "subject") &&
                         (line[7] == ':' || is_wsp(line[7]));
    if (!subject) {
      pos = next;
      continue;
    }
    // The field goes on over the lines that start with white space.
    size_t field_end = pos + line.size();
    while (next < end && is_wsp(bytes[next])) {
      lf = bytes.find('\n', next);
      const size_t after = lf == std::string_view::npos ? bytes.size() : lf + 1;
      field_end = next + without_break(bytes.substr(next, after - next)).size();
      next = after;
    }
    if (field_end - pos > kDecodedSubjectBytes) f(pos + kDecodedSubjectBytes, field_end);
    pos = next;
  }
}

}  // namespace

bool has_overlong_subject(std::string_view bytes) {
  bool found = false;
  each_overlong_subject(bytes, [&](size_t, size_t) { found = true; });
  return found;
}

void blank_overlong_subjects(std::string& bytes) {
  each_overlong_subject(bytes, [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k)
      if (bytes[k] != '\r' && bytes[k] != '\n') bytes[k] = ' ';
  });
}

HeaderBlock find_header_block(std::string_view bytes) {
  HeaderBlock block;
  size_t first_lf = bytes.find('\n');
  if (first_lf != std::string_view::npos && (first_lf == 0 || bytes[first_lf - 1] != '\r')) block.line_break = "\n";

  size_t pos = 0;
  bool have_field = false;
  while (pos < bytes.size()) {
    size_t lf = bytes.find('\n', pos);
    size_t next = lf == std::string_view::npos ? bytes.size() : lf + 1;
    std::string_view line = without_break(bytes.substr(pos, next - pos));
    if (line.empty()) {
      block.end = next;
      block.terminated = true;
      return block;
    }
    bool field = is_field_line(line);
    // An mbox separator line ("From " and the envelope sender) before the
    // first field: the parser skips it, so it continues nothing.
    bool mbox_separator = pos == 0 && !field && line.substr(0, 5) == "From ";
    bool continuation = have_field && is_wsp(line.front());
    if (!field && !mbox_separator && !continuation) {
      block.end = pos;
      return block;
    }
    have_field = have_field || field;
    pos = next;
  }
  // Headers only (a header section, or a message without body).
  block.end = bytes.size();
  block.terminated = true;
  return block;
}

}  // namespace qv::mime
