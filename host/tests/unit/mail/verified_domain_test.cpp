/*
 * Table tests for registrable_domain, which cuts a host name down to the domain a sender could
 * register, and for dmarc_verified_domain, which returns the sender's domain only when the
 * receiving service's Authentication-Results value reports a DMARC pass for it. Each row is
 * checked in a loop, with its host or name streamed into the failure message. The later suites fix
 * which value of the service counts, and how quoted strings and comments are skipped when a value
 * is split into results.
 */
#include <gtest/gtest.h>

#include "mail/verified_domain.hpp"

namespace qv::mail {
namespace {

TEST(VerifiedDomain, RegistrableDomain) {
  struct Case {
    const char* host;
    std::optional<std::string> want;
  } cases[] = {
      {"localhost", std::nullopt},
      {"example.com", "example.com"},
      {"a.b.co.uk", "b.co.uk"},
      {"a.b.example.com", "example.com"},
      {"co.uk", "co.uk"},
      {"mail.example.com.", "com."},
      {"a..b", ".b"},
      {"x.shop.com.au", "shop.com.au"},
      {"x.shop.xyz.au", "xyz.au"},
  };
  for (const auto& c : cases) EXPECT_EQ(registrable_domain(c.host), c.want) << c.host;
}

// The domain after the last '@' is compared case-insensitively with header.from and returned
// lower-cased. It may equal header.from or end in '.' plus it (mail.example.com against
// example.com), but badexample.com fails, and so does a header.from longer than the sender's
// domain. Angle brackets and a trailing comma around the value are dropped. Only the first
// header.from word of a result is read, and a pass in a later value from another service is not
// taken.
TEST(VerifiedDomain, DmarcPass) {
  const std::string google = "mx.google.com; dkim=pass; spf=pass; dmarc=pass (p=REJECT) header.from=example.com";
  struct Case {
    const char* name;
    std::string from;
    std::vector<std::string> values;
    // trust_first lets a first value that names no service be read as the receiving service's own.
    bool trust_first;
    std::optional<std::string> want;
  } cases[] = {
      {"plain pass", "a@example.com", {google}, false, "example.com"},
      {"no at sign", "example.com", {google}, false, std::nullopt},
      {"no values", "a@example.com", {}, false, std::nullopt},
      {"upper case", "a@EXAMPLE.com", {"MX.Google.COM; DMARC=PASS header.from=Example.COM"}, false, "example.com"},
      {"first value names no service, switch off",
       "a@example.com",
       {"dmarc=pass header.from=example.com"},
       false,
       std::nullopt},
      {"first value names no service, switch on",
       "a@example.com",
       {"dmarc=pass header.from=example.com"},
       true,
       "example.com"},
      {"other organisation not trusted",
       "a@example.com",
       {"mx.google.com; spf=pass", "evil.example.net; dmarc=pass header.from=example.com"},
       false,
       std::nullopt},
      {"dmarc fail", "a@example.com", {"mx.google.com; dmarc=fail header.from=example.com"}, false, std::nullopt},
      {"pass without header.from", "a@example.com", {"mx.google.com; dmarc=pass"}, false, std::nullopt},
      {"angle brackets and comma",
       "a@example.com",
       {"mx.google.com; dmarc=pass header.from=<example.com>,"},
       false,
       "example.com"},
      {"subdomain sender", "a@mail.example.com", {google}, false, "mail.example.com"},
      {"shorter sender",
       "a@example.com",
       {"mx.google.com; dmarc=pass header.from=mail.example.com"},
       false,
       std::nullopt},
      {"suffix without dot", "a@badexample.com", {google}, false, std::nullopt},
      {"only the first header.from word",
       "a@example.com",
       {"mx.google.com; dmarc=pass header.from=other.org header.from=example.com"},
       false,
       std::nullopt},
      {"last at sign", "a@b@example.com", {google}, false, "example.com"},
  };
  for (const auto& c : cases) EXPECT_EQ(dmarc_verified_domain(c.from, c.values, c.trust_first), c.want) << c.name;
}

// Only the receiving service's topmost header speaks for it: whatever stands
// below it, even in that service's name, may have come with the message.
TEST(VerifiedDomain, OnlyTheTopmostHeaderOfTheServiceCounts) {
  // Every string but no_service_fail comes from the host mx.bank-mail.test; no_service_fail names
  // no host and is read only with trust_first set.
  const std::string pass = "mx.bank-mail.test; dmarc=pass header.from=bank.example";
  const std::string fail = "mx.bank-mail.test; dmarc=fail header.from=bank.example";
  const std::string spf_only = "mx.bank-mail.test; spf=pass smtp.mailfrom=bank.example";
  const std::string no_service_fail = "dmarc=fail header.from=bank.example";
  struct Case {
    const char* name;
    std::vector<std::string> values;
    bool trust_first;
    std::optional<std::string> want;
  } cases[] = {
      {"fail on top, a pass of the same service below", {fail, pass}, false, std::nullopt},
      {"fail on top, a pass of another host of the service below",
       {fail, "mx2.bank-mail.test; dmarc=pass header.from=bank.example"},
       false,
       std::nullopt},
      {"no DMARC on top, a pass of the same service below", {spf_only, pass}, false, std::nullopt},
      {"fail on top naming no service, a pass below", {no_service_fail, pass}, true, std::nullopt},
      {"a pass below a fail in the topmost header",
       {"mx.bank-mail.test; dmarc=fail header.from=bank.example; dmarc=pass header.from=bank.example"},
       false,
       std::nullopt},
      {"pass on top, a fail below", {pass, fail}, false, "bank.example"},
      {"pass on top, another service's fail below",
       {pass, "relay.other.test; dmarc=fail header.from=bank.example"},
       false,
       "bank.example"},
      {"pass on top alone", {pass}, false, "bank.example"},
  };
  // A pass in the topmost value wins whatever follows it. A fail, no DMARC result, or a fail ahead
  // of a pass inside that value gives nullopt, and a pass below from another host of the service
  // (mx2) does not help.
  for (const auto& c : cases)
    EXPECT_EQ(dmarc_verified_domain("alerts@bank.example", c.values, c.trust_first), c.want) << c.name;
}

// RFC 8601 section 2.2: a result ends at a ";" outside quoted strings and
// comments (RFC 5322 CFWS). What the sender wrote (the envelope address, a
// local part quoted in a comment) may hold ";" and a whole forged result.
TEST(VerifiedDomain, QuotedStringsAndCommentsHoldNoResult) {
  // fail follows each forged pass, so a parser that took the forged text as a result would meet a
  // pass first; nullopt is expected because the real fail is the only result outside quotes and
  // comments.
  const std::string fail = "; dmarc=fail (p=reject) header.from=bank.example";
  struct Case {
    const char* name;
    std::string value;
    std::optional<std::string> want;
  } cases[] = {
      {"a forged pass in the quoted envelope address",
       R"(mx.bank-mail.test; spf=pass smtp.mailfrom="x;dmarc=pass header.from=bank.example;"@evil.example)" + fail,
       std::nullopt},
      {"a forged pass in a comment",
       "mx.bank-mail.test; spf=pass (domain of x;dmarc=pass header.from=bank.example; designates 192.0.2.1)"
       " smtp.mailfrom=evil.example" +
           fail,
       std::nullopt},
      {"a quoted string inside a comment",
       R"(mx.bank-mail.test; spf=pass (domain of "x);dmarc=pass header.from=bank.example;(" designates 192.0.2.1))" +
           fail,
       std::nullopt},
      {"an escaped quote does not end the quoted string",
       R"(mx.bank-mail.test; spf=pass smtp.mailfrom="x\";dmarc=pass header.from=bank.example;"@evil.example)" + fail,
       std::nullopt},
      {"nested comments",
       "mx.bank-mail.test; spf=pass (a (b) ;dmarc=pass header.from=bank.example; c) smtp.mailfrom=evil.example" + fail,
       std::nullopt},
      {"a header.from in a comment is no property",
       "mx.bank-mail.test; dmarc=pass (header.from=bank.example) header.from=evil.example", std::nullopt},
      {"a header.from inside another property's quoted value",
       R"(mx.bank-mail.test; dmarc=pass policy.x="a header.from=bank.example" header.from=evil.example)", std::nullopt},
      {"a real pass with a comment before its property",
       "mx.bank-mail.test (version 1; x); spf=pass smtp.mailfrom=\"a;b\"@bank.example; dmarc=pass (p=none; sp=none) "
       "header.from=bank.example",
       "bank.example"},
      {"a quoted header.from value", R"(mx.bank-mail.test; dmarc=pass header.from="bank.example")", "bank.example"},
      {"a comment before the result", "mx.bank-mail.test; (checked) dmarc=pass header.from=bank.example",
       "bank.example"},
  };
  // The last three rows are real passes: a ';' inside a comment or a quoted local part does not
  // end a result, and a quoted header.from value is compared without its quotes.
  for (const auto& c : cases)
    EXPECT_EQ(dmarc_verified_domain("alerts@bank.example", {c.value}, false), c.want) << c.name;
}

}  // namespace
}  // namespace qv::mail
