// Test helpers over the .eml fixtures in tests/data/mail: their header
// sections and the BODYSTRUCTURE Dovecot reported for each.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/bodystructure_text.hpp"
#include "support/mail_fixtures.hpp"

namespace qv::test {

// The header section of a message: everything up to and including the
// first empty line (what BODY.PEEK[HEADER] returns).
inline std::string header_section(const std::string& message) {
  size_t end = message.find("\n\n");
  size_t crlf = message.find("\r\n\r\n");
  if (crlf != std::string::npos && (end == std::string::npos || crlf < end)) return message.substr(0, crlf + 4);
  return end == std::string::npos ? message : message.substr(0, end + 2);
}

// Fixture name -> the BODYSTRUCTURE Dovecot reported for it.
inline std::map<std::string, std::string> dovecot_bodystructures() {
  std::map<std::string, std::string> out;
  std::istringstream in(mail_fixture("dovecot_bodystructures.txt"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

}  // namespace qv::test
