#include "mime/header_block.hpp"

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

}  // namespace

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
