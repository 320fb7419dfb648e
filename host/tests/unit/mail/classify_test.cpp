/*
 * Table-driven test of classify_mail, which reads header fields through a lookup callback plus the
 * subject and the sender address. It returns a kind (Notification or Newsletter) and a reason, or
 * neither. The cases show the rules. Auto-Submitted counts unless it is exactly "no" after
 * trimming; even "No (test)" counts. Subject phrases match case-insensitively, even inside a word.
 * A List-Post header leaves the message unclassified unless one-click unsubscribe is offered.
 * Precedence bulk or junk is trimmed and case-folded. The sender rule reads the local part only
 * when there is at most one '@'.
 */
#include <gtest/gtest.h>

#include <map>

#include "base/util/text.hpp"
#include "preview/classify.hpp"

namespace qv::preview {
namespace {
using mail::MailKind;

// kind and reason are both nullopt when the message should stay unclassified.
struct Case {
  const char* name;
  std::map<std::string, std::string> headers;
  std::string subject;
  std::string sender;
  std::optional<MailKind> kind;
  std::optional<std::string> reason;
};

// Returns the first header whose name matches ASCII case-insensitively. The lambda captures the
// map by reference, so the map must outlive it; here c.headers lives through the call.
HeaderLookup lookup_of(const std::map<std::string, std::string>& headers) {
  return [&headers](std::string_view name) -> std::optional<std::string> {
    for (const auto& [k, v] : headers)
      if (text::iequals_ascii(k, name)) return v;
    return std::nullopt;
  };
}

const std::string kAuto = "Sent automatically (Auto-Submitted)";
const std::string kList = "Sent to a mailing list (has an unsubscribe link)";
const std::string kBulk = "Sent in bulk (Precedence: bulk)";
const std::string kMarketing = "Sent by a mail-marketing service";
// The quoted phrase is the rule's own lowercase phrase, not the subject text. "Prepayment due"
// reports "payment", and "Has Shipped: order 12" reports "has shipped".
std::string subject_reason(const char* phrase) {
  return std::string("A receipt, alert or account message (\u201c") + phrase + "\u201d in the subject)";
}
std::string sender_reason(const char* local) {
  return std::string("From an address that only sends automatically (") + local + "@\u2026)";
}

TEST(Classifier, Rules) {
  const auto N = MailKind::Notification;
  const auto L = MailKind::Newsletter;
  // Order matters within a case: "discussion list stops the chain" carries Precedence bulk and a
  // noreply sender, yet stays unclassified, so the List-Post check comes before those rules.
  Case cases[] = {
      {"auto-submitted no goes on", {{"Auto-Submitted", " no "}}, "hello", "a@b", std::nullopt, std::nullopt},
      {"auto-generated", {{"Auto-Submitted", "auto-generated"}}, "", "", N, kAuto},
      {"No (test)", {{"auto-submitted", "No (test)"}}, "", "", N, kAuto},
      {"empty auto-submitted", {{"Auto-Submitted", ""}}, "", "", N, kAuto},
      {"receipt", {}, "Your Receipt from the shop", "", N, subject_reason("receipt")},
      {"payment inside a word", {}, "Prepayment due", "", N, subject_reason("payment")},
      {"has shipped first", {}, "Has Shipped: order 12", "", N, subject_reason("has shipped")},
      {"reminder colon dropped", {}, "Reminder: call", "", N, subject_reason("reminder")},
      {"reminder without colon", {}, "Reminder call", "", std::nullopt, std::nullopt},
      {"unicode lowering", {}, "VERIFICATION CODE İ", "", N, subject_reason("verification code")},
      {"discussion list stops the chain",
       {{"List-Post", "<mailto:l@x>"}, {"List-Id", "<l.x>"}, {"Precedence", "bulk"}},
       "hi",
       "noreply@x",
       std::nullopt,
       std::nullopt},
      {"one-click unsubscribe makes it a newsletter",
       {{"List-Post", "<mailto:l@x>"}, {"List-Id", "<l.x>"}, {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"}},
       "hi",
       "",
       L,
       kList},
      {"blank unsubscribe does not count", {{"List-Unsubscribe", "  "}}, "hi", "", std::nullopt, std::nullopt},
      {"precedence Bulk", {{"Precedence", "Bulk"}}, "", "", L, kBulk},
      {"precedence junk with blanks", {{"Precedence", " junk "}}, "", "", L, kBulk},
      {"precedence first-class", {{"Precedence", "first-class"}}, "", "", std::nullopt, std::nullopt},
      {"mailgun tag", {{"X-Mailgun-Tag", "spring"}}, "", "", L, kMarketing},
      {"no-reply plus", {}, "", "No-Reply+abc@x.com", N, sender_reason("no-reply+abc")},
      {"alerts dot team", {}, "", "alerts.team@x.com", N, sender_reason("alerts.team")},
      {"noreplyteam", {}, "", "noreplyteam@x.com", std::nullopt, std::nullopt},
      {"two at signs", {}, "", "billing@dept@x.com", std::nullopt, std::nullopt},
      {"two at signs automated", {}, "", "x@billing@x.com", std::nullopt, std::nullopt},
      {"no at sign", {}, "", "postmaster", N, sender_reason("postmaster")},
      {"nothing", {}, "", "", std::nullopt, std::nullopt},
  };
  // Both kind and reason are compared, so a right kind with the wrong rule's reason fails.
  for (const auto& c : cases) {
    auto r = classify_mail(lookup_of(c.headers), c.subject, c.sender);
    EXPECT_EQ(r.kind, c.kind) << c.name;
    EXPECT_EQ(r.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace qv::preview
