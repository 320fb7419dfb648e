// The store of addresses seen in recent mail, one per account.
#pragma once

namespace qv::recent {
struct RecentAddresses {};
}  // namespace qv::recent
