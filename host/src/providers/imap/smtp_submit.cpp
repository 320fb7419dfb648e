/*
 * Sends a built message over the account's SMTP server and turns the client's failure into plain
 * error text, and decides from the SMTP host name alone whether the server files its own copy of
 * sent mail.
 */
#include "providers/imap/smtp_submit.hpp"

#include "base/util/text.hpp"
#include "providers/outgoing.hpp"

namespace qv::providers {

Task<Result<void>> submit_over_smtp(const SmtpSubmission& submission, const message::BuiltMessage& message,
                                    const net::smtp::Settings& settings) {
  net::smtp::Login login;
  login.user = submission.login_name;
  login.secret = submission.secret;
  // An OAuth account offers only XOAUTH2, so its token is never sent as a PLAIN or LOGIN password.
  if (submission.oauth)
    login.mechanisms = {net::smtp::Mechanism::Xoauth2};
  else
    login.mechanisms = {net::smtp::Mechanism::Plain, net::smtp::Mechanism::Login};
  net::smtp::Envelope envelope{message.envelope.from, message.envelope.to};
  auto ex = co_await asio::this_coro::executor;
  // The envelope's sender and recipients decide delivery, not the headers inside `message.bytes`;
  // the client runs on this coroutine's own executor.
  auto r = co_await net::smtp::send_mail(ex, submission.server, std::move(login), std::move(envelope), message.bytes,
                                         settings);
  // The compose window recognises this text and asks before sending again.
  if (!r && r.error().kind == net::smtp::SmtpError::Kind::Unconfirmed) co_return fail_plain(kMayHaveBeenSent);
  if (!r) co_return fail_plain("SMTP: " + r.error().display());
  co_return Result<void>{};
}

bool server_files_sent_mail(std::string_view smtp_host) {
  static constexpr std::string_view kDomains[] = {"gmail.com", "googlemail.com", "office365.com", "outlook.com"};
  // Lower-casing here makes every comparison below case-insensitive, since the domain list is
  // already lower case.
  const std::string host = text::to_lower_ascii(smtp_host);
  for (std::string_view d : kDomains) {
    if (host == d) return true;
    // The dot check keeps matches to whole labels: for "smtp.gmail.com" (14 characters) and
    // "gmail.com" (9), the suffix starts at 5 and host[4] is '.', so it matches, while
    // "notgmail.com" has 't' at host[2] and does not.
    if (host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
        host[host.size() - d.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace qv::providers
