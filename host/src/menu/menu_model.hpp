// The application menu as data: the layout of the six submenus, and one
// store of enabled states and check marks that every window's menu bar
// shows, so all windows agree. The shell builds its widgets from `menu_bar()`,
// reads the store and follows its changes through a listener.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::menu {

enum class ItemKind { Normal, Check, Submenu, Separator, Predefined };
// The shell's standard items: platform labels, shortcuts and actions, no id of ours.
enum class Predefined { Undo, Redo, Cut, Copy, Paste, Quit };

struct MenuItem {
  ItemKind kind = ItemKind::Normal;
  // The event id for normal and check items; empty otherwise.
  std::string id;
  // The key of the item's state in the store: the id for items, a key of
  // its own for a submenu ("submenu-flag"); empty for separators and
  // predefined items, whose state never changes.
  std::string key;
  // Labels as the menu shows them; "&" marks a mnemonic on the predefined items.
  std::string label;
  // "CmdOrCtrl+Shift+V": modifiers and a key joined by "+".
  std::optional<std::string> accelerator;
  Predefined predefined = Predefined::Undo;
  std::vector<MenuItem> children;  // submenu only
};

// File, Edit, View (with Appearance), Mailbox, Message (with Flag), Help.
const std::vector<MenuItem>& menu_bar();

struct ItemState {
  bool enabled = true;
  bool checked = false;  // check items only
  bool operator==(const ItemState&) const = default;
};

// The one store of item states, by key. Thread-safe; listeners are called
// after the change, outside the store's lock, on the thread that changed it.
class MenuModel {
 public:
  using Listener = std::function<void(const std::string& key, ItemState state)>;

  // The initial states of the layout: everything enabled, `toggle-sidebar`
  // and `theme-system` checked.
  MenuModel();

  std::optional<ItemState> state(std::string_view key) const;
  // False when the key names no item.
  bool set_enabled(std::string_view key, bool enabled);
  bool set_checked(std::string_view key, bool checked);

  std::size_t add_listener(Listener fn);
  void remove_listener(std::size_t token);

 private:
  bool change(std::string_view key, const std::function<void(ItemState&)>& fn);
  mutable std::mutex m_;
  std::map<std::string, ItemState, std::less<>> states_;
  std::map<std::size_t, std::shared_ptr<Listener>> listeners_;
  std::size_t next_token_ = 1;
};

// A shared handle to one item (or submenu) of the store.
class ItemHandle {
 public:
  ItemHandle() = default;
  ItemHandle(std::shared_ptr<MenuModel> model, std::string key) : model_(std::move(model)), key_(std::move(key)) {}
  const std::string& key() const { return key_; }
  bool set_enabled(bool v) const { return model_ && model_->set_enabled(key_, v); }
  bool set_checked(bool v) const { return model_ && model_->set_checked(key_, v); }
  std::optional<ItemState> state() const { return model_ ? model_->state(key_) : std::nullopt; }

 private:
  std::shared_ptr<MenuModel> model_;
  std::string key_;
};

// The managed state `MenuHandles`: handles of the items that change at run
// time. Never changed after registration.
struct MenuHandles {
  std::shared_ptr<MenuModel> model;
  std::vector<std::pair<std::string, ItemHandle>> theme_items;  // system, light, dark
  std::vector<ItemHandle> single_selection_items;               // reply, reply-all, forward, show-raw
  std::vector<ItemHandle> any_selection_items;                  // archive … toggle-pin, flag-clear, colours
  ItemHandle sidebar_item;
  ItemHandle unread_only_item;
  ItemHandle threading_item;
  ItemHandle light_reader_item;
  ItemHandle flag_menu;
};

inline constexpr std::string_view kFlagMenuKey = "submenu-flag";

// A fresh store with its handles, selection-bound items not yet disabled.
std::shared_ptr<MenuHandles> make_menu_handles();

// Enables the single-selection items exactly when n is 1, the any-selection
// items and the Flag submenu exactly when n is not 0.
void set_selection_enabled(const MenuHandles& handles, uint32_t n);

}  // namespace qv::menu
