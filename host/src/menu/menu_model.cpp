/*
 * Builds the fixed menu layout once and keeps one mutex-guarded store of item states keyed by each
 * item's key. build_layout assembles the six submenus from small constructors and row tables;
 * MenuModel seeds its store from that layout, applies changes under the lock and notifies
 * listeners afterwards. make_menu_handles wraps a fresh model in handles grouped by how the
 * selection enables them, and set_selection_enabled drives those groups from a message count.
 */
#include "menu/menu_model.hpp"

#include <array>

namespace qv::menu {
namespace {

struct Row {
  const char* id;
  const char* label;
  const char* accelerator;
};

// The go-to items of the Mailbox menu, built in row order.
constexpr std::array<Row, 6> kGoRows = {{
    {"go-inbox", "Inbox", "CmdOrCtrl+1"},
    {"go-vip", "VIP", "CmdOrCtrl+2"},
    {"go-drafts", "Drafts", "CmdOrCtrl+3"},
    {"go-sent", "Sent", "CmdOrCtrl+4"},
    {"go-archive", "Archive", "CmdOrCtrl+5"},
    {"go-trash", "Trash", "CmdOrCtrl+6"},
}};

// The colour items of the Flag submenu, built in row order.
constexpr std::array<Row, 7> kFlagRows = {{
    {"flag-red", "Red", "CmdOrCtrl+Alt+1"},
    {"flag-orange", "Orange", "CmdOrCtrl+Alt+2"},
    {"flag-yellow", "Yellow", "CmdOrCtrl+Alt+3"},
    {"flag-green", "Green", "CmdOrCtrl+Alt+4"},
    {"flag-blue", "Blue", "CmdOrCtrl+Alt+5"},
    {"flag-purple", "Purple", "CmdOrCtrl+Alt+6"},
    {"flag-gray", "Gray", "CmdOrCtrl+Alt+7"},
}};

// The id doubles as the store key, so state can be set by event id; a null accel leaves the item
// without a shortcut.
MenuItem item(const char* id, const char* label, const char* accel = nullptr) {
  MenuItem m;
  m.kind = ItemKind::Normal;
  m.id = id;
  m.key = id;
  m.label = label;
  if (accel) m.accelerator = accel;
  return m;
}

// Built like a normal item, then marked as a check item; its check mark lives in the store, not in
// the MenuItem.
MenuItem check(const char* id, const char* label, const char* accel = nullptr) {
  MenuItem m = item(id, label, accel);
  m.kind = ItemKind::Check;
  return m;
}

MenuItem separator() {
  MenuItem m;
  m.kind = ItemKind::Separator;
  return m;
}

// No id and no key, so collect_keys gives predefined items no state in the store.
MenuItem predefined(Predefined p, const char* label) {
  MenuItem m;
  m.kind = ItemKind::Predefined;
  m.predefined = p;
  m.label = label;
  return m;
}

// A submenu has a store key but no event id, so it can be enabled or disabled but never emits an
// event.
MenuItem submenu(const char* key, const char* label, std::vector<MenuItem> children) {
  MenuItem m;
  m.kind = ItemKind::Submenu;
  m.key = key;
  m.label = label;
  m.children = std::move(children);
  return m;
}

std::vector<MenuItem> build_layout() {
  MenuItem file =
      submenu("submenu-file", "File",
              {item("new-message", "New Message", "CmdOrCtrl+N"), separator(),
               item("settings", "Settings\u2026", "CmdOrCtrl+,"), separator(), predefined(Predefined::Quit, "&Exit")});

  MenuItem edit = submenu(
      "submenu-edit", "Edit",
      {predefined(Predefined::Undo, "Undo"), predefined(Predefined::Redo, "Redo"), separator(),
       predefined(Predefined::Cut, "Cu&t"), predefined(Predefined::Copy, "&Copy"),
       predefined(Predefined::Paste, "&Paste"), item("paste-match-style", "Paste and Match Style", "CmdOrCtrl+Shift+V"),
       item("select-all", "Select All", "CmdOrCtrl+A")});

  MenuItem appearance =
      submenu("submenu-appearance", "Appearance",
              {check("theme-system", "System"), check("theme-light", "Light"), check("theme-dark", "Dark")});

  MenuItem view =
      submenu("submenu-view", "View",
              {check("toggle-sidebar", "Show Sidebar", "Ctrl+Shift+S"), check("toggle-unread-only", "Show Unread Only"),
               check("toggle-threading", "Organize by Conversation"), separator(), appearance,
               check("toggle-light-reader", "Light Reading Pane in Dark Mode"), separator(),
               item("zoom-in", "Zoom In", "CmdOrCtrl+="), item("zoom-out", "Zoom Out", "CmdOrCtrl+-"),
               item("zoom-reset", "Actual Size", "CmdOrCtrl+0")});

  std::vector<MenuItem> mailbox_items = {item("refresh", "Get New Mail", "CmdOrCtrl+Shift+N"), separator()};
  for (const Row& r : kGoRows) mailbox_items.push_back(item(r.id, r.label, r.accelerator));
  mailbox_items.push_back(separator());
  mailbox_items.push_back(item("accounts", "Accounts\u2026"));
  MenuItem mailbox = submenu("submenu-mailbox", "Mailbox", std::move(mailbox_items));

  std::vector<MenuItem> flag_items;
  // Seven colours plus a separator and Clear Flag.
  flag_items.reserve(std::size(kFlagRows) + 2);
  for (const Row& r : kFlagRows) flag_items.push_back(item(r.id, r.label, r.accelerator));
  flag_items.push_back(separator());
  flag_items.push_back(item("flag-clear", "Clear Flag", "CmdOrCtrl+Alt+0"));
  // The temporary std::string lives until the end of this full expression, by which point submenu
  // has already copied it into the item's key.
  MenuItem flag = submenu(std::string(kFlagMenuKey).c_str(), "Flag", std::move(flag_items));

  MenuItem message =
      submenu("submenu-message", "Message",
              {item("reply", "Reply", "CmdOrCtrl+R"), item("reply-all", "Reply All", "CmdOrCtrl+Shift+R"),
               item("forward", "Forward", "CmdOrCtrl+Shift+F"), separator(), item("archive", "Archive", "Ctrl+Shift+A"),
               item("delete", "Delete"), separator(), item("mark-read", "Mark as Read", "CmdOrCtrl+Alt+Shift+U"),
               item("mark-unread", "Mark as Unread", "CmdOrCtrl+Shift+U"),
               item("toggle-pin", "Pin / Unpin", "CmdOrCtrl+Shift+P"), flag, separator(),
               item("show-raw", "Show Raw Message", "CmdOrCtrl+Alt+U")});

  MenuItem help =
      submenu("submenu-help", "Help",
              {item("check-updates", "Check for Updates\u2026"), separator(), item("about", "About Quorvane")});

  return {file, edit, view, mailbox, message, help};
}

// Depth-first over the whole tree; emplace ignores a key already present, so a repeated key keeps
// a single state.
void collect_keys(const std::vector<MenuItem>& items, std::map<std::string, ItemState, std::less<>>& out) {
  for (const auto& m : items) {
    if (!m.key.empty()) out.emplace(m.key, ItemState{});
    collect_keys(m.children, out);
  }
}

}  // namespace

const std::vector<MenuItem>& menu_bar() {
  // A function-local static, initialised once on first call in a thread-safe way, so the returned
  // reference stays valid for the program's life.
  static const std::vector<MenuItem> layout = build_layout();
  return layout;
}

// The two defaults must name keys from the layout: operator[] would otherwise add a new key
// silently.
MenuModel::MenuModel() {
  collect_keys(menu_bar(), states_);
  states_["toggle-sidebar"].checked = true;
  states_["theme-system"].checked = true;
}

std::optional<ItemState> MenuModel::state(std::string_view key) const {
  std::lock_guard g(m_);
  auto it = states_.find(key);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

// Runs fn on the state under the lock and copies the listener pointers; listeners run only when
// the state actually changed, and outside the lock, so a listener may call back into the model
// without deadlock. A known key that fn leaves unchanged still returns true.
bool MenuModel::change(std::string_view key, const std::function<void(ItemState&)>& fn) {
  ItemState after;
  std::vector<std::shared_ptr<Listener>> listeners;
  {
    std::lock_guard g(m_);
    auto it = states_.find(key);
    if (it == states_.end()) return false;
    ItemState before = it->second;
    fn(it->second);
    after = it->second;
    if (after == before) return true;
    // Copying the shared_ptrs keeps each listener alive even if remove_listener runs while it is
    // being called.
    for (const auto& [token, l] : listeners_) listeners.push_back(l);
  }
  // One string for all listeners, since each Listener takes a const std::string&.
  const std::string k(key);
  for (const auto& l : listeners) (*l)(k, after);
  return true;
}

bool MenuModel::set_enabled(std::string_view key, bool enabled) {
  return change(key, [enabled](ItemState& s) { s.enabled = enabled; });
}

bool MenuModel::set_checked(std::string_view key, bool checked) {
  return change(key, [checked](ItemState& s) { s.checked = checked; });
}

// Tokens start at 1 and only increase, so a removed token is never reused.
std::size_t MenuModel::add_listener(Listener fn) {
  std::lock_guard g(m_);
  std::size_t token = next_token_++;
  listeners_.emplace(token, std::make_shared<Listener>(std::move(fn)));
  return token;
}

// Unknown tokens are ignored; a listener removed during a notification may still receive that one
// call.
void MenuModel::remove_listener(std::size_t token) {
  std::lock_guard g(m_);
  listeners_.erase(token);
}

std::shared_ptr<MenuHandles> make_menu_handles() {
  auto h = std::make_shared<MenuHandles>();
  h->model = std::make_shared<MenuModel>();
  // Every handle shares the one model; keys are not checked here, so a misspelled key makes that
  // handle's setters return false.
  auto handle = [&](const char* key) { return ItemHandle(h->model, key); };
  h->theme_items = {
      {"system", handle("theme-system")}, {"light", handle("theme-light")}, {"dark", handle("theme-dark")}};
  for (const char* id : {"reply", "reply-all", "forward", "show-raw"}) h->single_selection_items.push_back(handle(id));
  for (const char* id : {"archive", "delete", "mark-read", "mark-unread", "toggle-pin", "flag-clear"})
    h->any_selection_items.push_back(handle(id));
  for (const Row& r : kFlagRows) h->any_selection_items.push_back(handle(r.id));
  h->sidebar_item = handle("toggle-sidebar");
  h->unread_only_item = handle("toggle-unread-only");
  h->threading_item = handle("toggle-threading");
  h->light_reader_item = handle("toggle-light-reader");
  h->flag_menu = ItemHandle(h->model, std::string(kFlagMenuKey));
  return h;
}

// For example, n = 3 disables Reply, Reply All, Forward and Show Raw but enables Archive, the flag
// colours and the Flag submenu; n = 0 disables all of them.
void set_selection_enabled(const MenuHandles& handles, uint32_t n) {
  for (const auto& i : handles.single_selection_items) i.set_enabled(n == 1);
  for (const auto& i : handles.any_selection_items) i.set_enabled(n != 0);
  handles.flag_menu.set_enabled(n != 0);
}

}  // namespace qv::menu
