#include "contacts/services.hpp"

#include "base/core/app_handle.hpp"

namespace qv::contacts {

ContactsServices& contacts_services(AppHandle& app) {
  if (auto s = app.state<ContactsServices>()) return *s;
  // A lost race registers nothing: get() then answers the first one.
  app.states().manage(std::make_shared<ContactsServices>());
  return *app.state<ContactsServices>();
}

}  // namespace qv::contacts
