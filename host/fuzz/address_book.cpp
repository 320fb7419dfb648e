// libFuzzer target: the readers of address-book pages (Microsoft Graph
// contacts and people, Google People API connections and other contacts),
// which read whatever a service answers. After cleaning, every address
// holds "@", no two are equal lower-cased, and cleaning again changes nothing.
//
// fuzz-layers: contacts base
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "contacts/address_book.hpp"
#include "contacts/rank.hpp"

using namespace qv::contacts;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto body = body_json(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<Contact> all;
  for (auto key : {"emailAddresses", "scoredEmailAddresses"}) {
    auto page = read_graph_page(body, key);
    all.insert(all.end(), page.contacts.begin(), page.contacts.end());
  }
  for (auto key : {"connections", "otherContacts"}) {
    auto page = read_people_page(body, key);
    all.insert(all.end(), page.contacts.begin(), page.contacts.end());
  }
  (void)error_message(body);
  clean_contacts(all);
  std::set<std::string> keys;
  for (const auto& c : all) {
    if (c.email.find('@') == std::string::npos) std::abort();
    if (!keys.insert(lower(c.email)).second) std::abort();
  }
  auto again = all;
  clean_contacts(again);
  if (again != all) std::abort();
  return 0;
}
