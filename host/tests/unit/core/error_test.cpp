#include "base/core/error.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(AppError, DisplayTexts) {
  struct Case {
    AppError e;
    std::string text;
  };
  const Case cases[] = {
      {AppError::plain("IMAP server not configured"), "IMAP server not configured"},
      {AppError::account_not_found("abc"), "Account not found: abc"},
      {AppError::auth("bad password"), "Authentication failed: bad password"},
      {AppError::network(IoError::timed_out("The mail server stopped responding")),
       "Network error: The mail server stopped responding"},
      {AppError::imap(ImapError::from_io(IoError::eof("The mail server closed the connection"))),
       "IMAP error: io: The mail server closed the connection"},
      {AppError::imap(ImapError::no("", "LOGIN failed")), "IMAP error: no response: code: , info: LOGIN failed"},
      {AppError::imap(ImapError::connection_lost()), "IMAP error: connection lost"},
      {AppError::imap(ImapError::validate('\n')), "IMAP error: validate: invalid character in input: '\\n'"},
      {AppError::imap(ImapError::append()), "IMAP error: could not append mail to mailbox"},
      {AppError::http("error sending request for url (https://x/)"), "HTTP error: error sending request for url (https://x/)"},
      {AppError::credential_store("Platform secure storage failure: x"),
       "Credential store error: Platform secure storage failure: x"},
      {AppError::json("expected value at line 1 column 1"), "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.display(), c.text);
}

TEST(AppError, ConnectionKinds) {
  EXPECT_TRUE(AppError::network(IoError::other("x")).is_connection_error());
  EXPECT_TRUE(AppError::imap(ImapError::connection_lost()).is_connection_error());
  EXPECT_TRUE(AppError::imap(ImapError::from_io(IoError::timed_out("t"))).is_connection_error());
  EXPECT_FALSE(AppError::imap(ImapError::no("", "x")).is_connection_error());
  EXPECT_FALSE(AppError::imap(ImapError::bad("", "x")).is_connection_error());
  EXPECT_FALSE(AppError::plain("x").is_connection_error());
}

TEST(AppError, OsErrorText) {
  auto e = AppError::network(IoError::from_errno(ECONNREFUSED));
  EXPECT_EQ(e.display(), "Network error: Connection refused (os error 111)");
}

}  // namespace
}  // namespace qv
