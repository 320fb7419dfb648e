// The IMAP client's error texts as the user reads them, and which kinds
// count as a lost connection.
#include "net/imap/error.hpp"

#include <gtest/gtest.h>

namespace qv::net::imap {
namespace {

// Every text starts with "IMAP error: " and then the kind. A NO response shows its code, empty
// here, and its info. A rejected character is shown escaped, so a newline appears as '\n'.
TEST(ImapError, DisplayTexts) {
  struct Case {
    ImapError e;
    std::string text;
  };
  const Case cases[] = {
      {ImapError::from_io(IoError::eof("The mail server closed the connection")),
       "IMAP error: io: The mail server closed the connection"},
      {ImapError::no("", "LOGIN failed"), "IMAP error: no response: code: , info: LOGIN failed"},
      {ImapError::connection_lost(), "IMAP error: connection lost"},
      {ImapError::validate('\n'), "IMAP error: validate: invalid character in input: '\\n'"},
      {ImapError::append(), "IMAP error: could not append mail to mailbox"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.to_app_error().display(), c.text);
}

// A lost connection and an I/O error such as a timeout count as connection errors; NO, BAD and
// parse errors do not.
TEST(ImapError, ConnectionKinds) {
  EXPECT_TRUE(ImapError::connection_lost().to_app_error().is_connection_error());
  EXPECT_TRUE(ImapError::from_io(IoError::timed_out("t")).to_app_error().is_connection_error());
  EXPECT_FALSE(ImapError::no("", "x").to_app_error().is_connection_error());
  EXPECT_FALSE(ImapError::bad("", "x").to_app_error().is_connection_error());
  EXPECT_FALSE(ImapError::parse("x").to_app_error().is_connection_error());
}

}  // namespace
}  // namespace qv::net::imap
