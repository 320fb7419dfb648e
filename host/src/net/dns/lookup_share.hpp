// Whose work a name lookup serves. The host's lookup threads are shared out
// between the two: names a stranger's mail brings (the domains of sender
// logos, and the hosts their pages and images name) never answering can't
// take the threads the person's own connections need.
#pragma once

namespace qv::net::dns {

enum class LookupShare {
  // The person's own accounts and servers: IMAP, SMTP, Graph, sign-in,
  // address books, AI servers, updates.
  Own,
  // Work a stranger's mail started.
  Strangers,
};

}  // namespace qv::net::dns
