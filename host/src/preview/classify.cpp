/*
 * Sorts a message into notification, newsletter or neither with a fixed chain of tests over its
 * headers, subject and sender local part. It returns at the first test that matches, with a
 * sentence saying why. Header values come only through the caller's lookup, and has_header treats
 * a blank value as absent. An empty MailClass, with neither kind nor reason, means the mail is
 * taken as written by a person.
 */
#include "preview/classify.hpp"

#include <array>

#include "base/util/text.hpp"
#include "base/util/unicode_case.hpp"

namespace qv::preview {
namespace {

// Matched as substrings of the Unicode-lower-cased subject, so each entry must be lower case. The
// first entry in array order that matches is the one the reason quotes: "Your order has shipped"
// quotes "your order", not "shipped".
constexpr std::array<std::string_view, 32> kSubjectPhrases = {
    "receipt",
    "invoice",
    "your order",
    "order confirm",
    "order #",
    "has shipped",
    "shipped",
    "out for delivery",
    "delivered",
    "tracking",
    "verification code",
    "verify your",
    "security code",
    "one-time",
    "passcode",
    "password reset",
    "reset your password",
    "sign-in",
    "sign in attempt",
    "new login",
    "security alert",
    "payment",
    "statement",
    "bill is ready",
    "booking confirmation",
    "reservation",
    "itinerary",
    "your trip",
    "confirm your",
    "subscription renew",
    "appointment",
    "reminder:",
};

constexpr std::array<std::string_view, 7> kMarketingHeaders = {
    "X-Mailchimp-Campaign", "X-MC-User",     "X-Campaign",         "X-CampaignID",
    "X-Campaign-Id",        "X-Mailgun-Tag", "X-Marketo-Campaign",
};

// Compared with the whole lower-cased local part and with its head before the first "+" or ".". So
// "alerts+eu" and "alerts.team" match "alerts", while "myalerts" does not.
constexpr std::array<std::string_view, 24> kAutomatedLocalParts = {
    "noreply",      "no-reply",      "no_reply",         "donotreply",       "do-not-reply",
    "do_not_reply", "notification",  "notifications",    "notify",           "alerts",
    "alert",        "mailer-daemon", "postmaster",       "bounce",           "bounces",
    "automated",    "auto-confirm",  "receipts",         "orders",           "order-update",
    "shipping",     "billing",       "account-security", "security-noreply",
};

MailClass notification(std::string reason) { return {mail::MailKind::Notification, std::move(reason)}; }
MailClass newsletter(std::string reason) { return {mail::MailKind::Newsletter, std::move(reason)}; }

}  // namespace

bool has_header(const HeaderLookup& lookup, std::string_view name) {
  auto v = lookup(name);
  return v && !text::is_blank(*v);
}

MailClass classify_mail(const HeaderLookup& lookup, std::string_view subject, std::string_view sender_address) {
  size_t at = sender_address.rfind('@');
  std::string local =
      text::to_lower_ascii(at == std::string_view::npos ? sender_address : sender_address.substr(0, at));
  std::string lowered_subject = text::unicode_lower(subject);

  // Sent automatically: anything but "no" in Auto-Submitted (RFC 3834), an empty value too.
  if (auto v = lookup("Auto-Submitted"); v && !text::iequals_ascii(text::trim_unicode_ws(*v), "no"))
    return notification("Sent automatically (Auto-Submitted)");

  // Receipts, alerts and account mail by their subject.
  for (auto phrase : kSubjectPhrases) {
    if (lowered_subject.find(phrase) == std::string::npos) continue;
    std::string shown(phrase);
    while (!shown.empty() && shown.back() == ':') shown.pop_back();
    return notification("A receipt, alert or account message (\u201c" + shown + "\u201d in the subject)");
  }

  // A discussion list (members can post) without one-click
  // unsubscribe is people talking; stop here.
  if (has_header(lookup, "List-Post") && !has_header(lookup, "List-Unsubscribe-Post")) return {};

  // Reached only when List-Post is absent or one-click unsubscribe is present, so a discussion
  // list offering List-Unsubscribe-Post still counts as a newsletter.
  if (has_header(lookup, "List-Unsubscribe") || has_header(lookup, "List-Id"))
    return newsletter("Sent to a mailing list (has an unsubscribe link)");

  if (auto v = lookup("Precedence")) {
    std::string p = text::to_lower_ascii(text::trim_unicode_ws(*v));
    if (p == "bulk" || p == "list" || p == "junk") return newsletter("Sent in bulk (Precedence: bulk)");
  }

  for (auto h : kMarketingHeaders)
    if (has_header(lookup, h)) return newsletter("Sent by a mail-marketing service");

  std::string_view head = local;
  // With neither "+" nor "." the head is the whole local part, since substr reads npos as "to the
  // end".
  head = head.substr(0, head.find_first_of("+."));
  for (auto lp : kAutomatedLocalParts) {
    if (local == lp || head == lp)
      return notification("From an address that only sends automatically (" + local + "@\u2026)");
  }
  return {};
}

}  // namespace qv::preview
