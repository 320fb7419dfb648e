#include "send/send_addresses.hpp"

#include "providers/provider.hpp"

namespace qv::send {

Task<Result<std::vector<message::EmailAddress>>> find_send_addresses(SendContext c, std::string account_id) {
  auto provider = co_await account_provider(c, account_id);
  if (!provider) co_return fail(std::move(provider).error());
  // The outgoing port is held by this frame for as long as the request runs.
  std::shared_ptr<providers::OutgoingMail> outgoing = (*provider)->outgoing();
  co_return co_await outgoing->send_addresses(*c.send);
}

}  // namespace qv::send
