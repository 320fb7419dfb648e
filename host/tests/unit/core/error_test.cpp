/*
 * Checks the text each AppError kind shows and which kinds count as connection errors. Display
 * texts come from a table of built errors paired with their expected strings, and the connection
 * check uses direct true/false assertions.
 */
#include "base/core/error.hpp"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(AppError, DisplayTexts) {
  struct Case {
    AppError e;
    std::string text;
  };
  // Each kind puts a label before its detail, except plain and json, which show the detail alone.
  const Case cases[] = {
      {AppError::plain("IMAP server not configured"), "IMAP server not configured"},
      {AppError::account_not_found("abc"), "Account not found: abc"},
      {AppError::auth("bad password"), "Authentication failed: bad password"},
      {AppError::network(IoError::timed_out("The mail server stopped responding")),
       "Network error: The mail server stopped responding"},
      {AppError::imap("connection lost", true), "IMAP error: connection lost"},
      {AppError::http("error sending request for url (https://x/)"),
       "HTTP error: error sending request for url (https://x/)"},
      {AppError::credential_store("Platform secure storage failure: x"),
       "Credential store error: Platform secure storage failure: x"},
      {AppError::json("expected value at line 1 column 1"), "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.display(), c.text);
}

TEST(AppError, ConnectionKinds) {
  EXPECT_TRUE(AppError::network(IoError::other("x")).is_connection_error());
  EXPECT_FALSE(AppError::plain("x").is_connection_error());
  // For imap errors, only the boolean argument decides the answer here: "io: x" with true counts
  // as a connection error, and "no response: x" with false does not.
  EXPECT_TRUE(AppError::imap("io: x", true).is_connection_error());
  EXPECT_FALSE(AppError::imap("no response: x", false).is_connection_error());
}

TEST(AppError, OsErrorText) {
  // from_errno writes the system's message followed by "(os error N)". Because the expected text
  // contains the number, this case matches only where ECONNREFUSED is 111.
  auto e = AppError::network(IoError::from_errno(ECONNREFUSED));
  EXPECT_EQ(e.display(), "Network error: Connection refused (os error 111)");
}

}  // namespace
}  // namespace qv
