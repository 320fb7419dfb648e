// The cache of the accounts' address books.
#pragma once

namespace qv::contacts {
struct ContactsState {};
}  // namespace qv::contacts
