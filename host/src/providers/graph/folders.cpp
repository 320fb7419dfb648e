/*
 * Lists and creates Graph mail folders. A listing first needs the role map, which links folder ids
 * to roles. The map is built by looking up every well-known folder name at once, and it is cached
 * on the provider only when one or more lookups succeed. The listing then walks folder pages and
 * child-folder collections with a stack of pending URLs, down to depth 3, and PageBounds counts
 * the pages and the next links it follows.
 */
#include "providers/graph/folders.hpp"

#include "base/runtime/join.hpp"
#include "providers/graph/page.hpp"
#include "providers/graph/request.hpp"
#include "providers/mail_backend.hpp"

namespace qv::providers {

namespace {

using Found = std::optional<std::pair<std::string, mail::FolderRole>>;

// Takes a shared pointer so that each concurrent lookup in run_all holds the provider. The
// optional result is wrapped as a success.
Task<Result<Found>> lookup(std::shared_ptr<GraphProvider> p, WellKnownFolder folder) {
  co_return co_await graph_well_known_folder_id(*p, folder);
}

// The roles map: set once per provider by the first listing that finds at
// least one well-known folder; listings wait for each other's turn.
Task<RoleMap> well_known_roles(GraphProvider& p) {
  // Checked before the lock so a cached map costs no wait, and checked again after it because
  // another listing may have set the map while this one waited.
  if (auto set = p.well_known_roles()) co_return *set;
  auto turn = co_await p.roles_turn.lock();
  if (auto set = p.well_known_roles()) co_return *set;
  std::vector<Task<Result<Found>>> lookups;
  for (auto& wk : GRAPH_WELL_KNOWN_FOLDERS) lookups.push_back(lookup(p.shared_from_this(), wk));
  auto found = co_await run_all(std::move(lookups));
  RoleMap roles;
  for (auto& f : found)
    if (f && *f) roles.insert_or_assign((*f)->first, (*f)->second);  // a later name wins
  // An empty map is not stored, so the next listing tries the lookups again. A failed lookup only
  // leaves its role out.
  if (!roles.empty()) p.set_well_known_roles(roles);
  co_return roles;
}

}  // namespace

Task<std::optional<std::pair<std::string, mail::FolderRole>>> graph_well_known_folder_id(GraphProvider& p,
                                                                                         WellKnownFolder folder) {
  // Any request failure or odd answer yields none, so one missing well-known folder does not fail
  // the listing.
  auto v = co_await graph_get_json(p, graph_url(p, std::string("/me/mailFolders/") + folder.name + "?$select=id"));
  if (!v || !v->is_object()) co_return std::nullopt;
  auto id = v->find("id");
  if (id == v->end() || !id->is_string()) co_return std::nullopt;
  co_return std::make_pair(id->get<std::string>(), folder.role);
}

Task<Result<std::vector<mail::Folder>>> graph_list_folders(GraphProvider& p) {
  RoleMap roles = co_await well_known_roles(p);
  struct Item {
    std::string url;
    uint32_t depth;
  };
  // Used as a stack: the entry pushed last is fetched next. Top-level folders have depth 0.
  std::vector<Item> pending{{graph_url(p, "/me/mailFolders?$top=250"), 0}};
  std::vector<mail::Folder> out;
  PageBounds bounds(p);
  while (!pending.empty()) {
    Item item = std::move(pending.back());
    pending.pop_back();
    // Each page is counted before it is requested, so a bound stops the listing before the next
    // request.
    if (auto ok = bounds.count_page(); !ok) co_return fail(std::move(ok).error());
    auto v = co_await graph_get_json(p, item.url);
    if (!v) co_return fail(std::move(v).error());
    auto page = read_page<GraphFolder>(*v, read_graph_folder);
    if (!page) co_return fail(AppError::json(std::move(page).error()));
    if (page->next_link) {
      if (auto ok = bounds.follow(*page->next_link); !ok) co_return fail(std::move(ok).error());
      // A next page keeps the depth of the page that linked it.
      pending.push_back({*page->next_link, item.depth});
    }
    for (auto& f : page->value) {
      // Only folders at depths 0 to 2 have their children queued, so the deepest folders listed
      // are at depth 3.
      if (f.child_folder_count > 0 && item.depth < 3)
        pending.push_back(
            {graph_url(p, "/me/mailFolders/" + encode_graph_id(f.id) + "/childFolders?$top=250"), item.depth + 1});
      mail::Folder folder;
      folder.id = f.id;
      folder.name = f.display_name;
      if (auto r = roles.find(f.id); r != roles.end()) folder.role = r->second;
      folder.unread = f.unread_item_count;
      folder.total = f.total_item_count;
      folder.depth = item.depth;
      folder.selectable = true;
      out.push_back(std::move(folder));
    }
  }
  co_return out;
}

Task<Result<mail::Folder>> graph_create_folder(GraphProvider& p, const std::string& name,
                                               const std::optional<std::string>& parent_id) {
  std::string url = parent_id ? graph_url(p, "/me/mailFolders/" + encode_graph_id(*parent_id) + "/childFolders")
                              : graph_url(p, "/me/mailFolders");
  json::Value body = json::Value::object();
  body["displayName"] = name;
  GraphRequest request = graph_json_request("POST", std::move(url), body);
  request.unconfirmed = kMayHaveBeenCreated;
  auto resp = co_await graph_send(p, std::move(request));
  if (!resp) co_return fail(std::move(resp).error());
  auto v = graph_json_body(*resp);
  if (!v) co_return fail(std::move(v).error());
  mail::Folder f;
  // The id stays empty when the answer has none. The name is the one asked for, not the server's,
  // and the other fields keep their defaults.
  if (v->is_object())
    if (auto id = v->find("id"); id != v->end() && id->is_string()) f.id = id->get<std::string>();
  f.name = name;
  co_return f;
}

}  // namespace qv::providers
