#include "contacts/services.hpp"

#include "base/core/app_handle.hpp"

namespace qv::contacts {

ContactsServices& contacts_services(AppHandle& app) {
  if (auto s = app.state<ContactsServices>()) return *s;
  // A lost race registers nothing: get() then answers the first one.
  app.states().manage(std::make_shared<ContactsServices>());
  return *app.state<ContactsServices>();
}

FetchSettings fetch_settings(AppHandle& app) {
  const auto& own = contacts_services(app);
  FetchSettings s;
  s.graph_base = account_services(app).endpoints.graph;
  s.people_base = own.people_base;
  s.request_limit = own.request_limit;
  s.max_pages = own.max_pages;
  return s;
}

}  // namespace qv::contacts
