#include "menu/menu_state.hpp"

#include <array>
#include <string_view>

namespace qv::menu {
namespace {

constexpr std::array<std::string_view, 7> kFields = {"sidebar",   "unreadOnly",           "threading", "theme",
                                                     "lightReader", "lightReaderAvailable", "selection"};

// Reads field `i` of the declared order into `s`.
Expected<void, std::string> read_field(MenuState& s, std::size_t i, const json::Value& v) {
  auto boolean = [&](bool& out) -> Expected<void, std::string> {
    auto b = json::read<bool>(v);
    if (!b) return unexpected(std::move(b).error());
    out = *b;
    return {};
  };
  switch (i) {
    case 0: return boolean(s.sidebar);
    case 1: return boolean(s.unread_only);
    case 2: return boolean(s.threading);
    case 3: {
      auto t = json::read<std::string>(v);
      if (!t) return unexpected(std::move(t).error());
      s.theme = std::move(t).value();
      return {};
    }
    case 4: return boolean(s.light_reader);
    case 5: return boolean(s.light_reader_available);
    default: {
      auto n = json::read<uint32_t>(v);
      if (!n) return unexpected(std::move(n).error());
      s.selection = *n;
      return {};
    }
  }
}

}  // namespace

Expected<MenuState, std::string> read_menu_state(const json::Value& v) {
  MenuState s;
  if (v.is_object()) {
    std::array<bool, kFields.size()> seen{};
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (it.key() != kFields[i]) continue;
        auto r = read_field(s, i, it.value());
        if (!r) return unexpected(std::move(r).error());
        seen[i] = true;
      }
    }
    for (std::size_t i = 0; i < kFields.size(); ++i)
      if (!seen[i]) return unexpected(json::missing_field(kFields[i]));
    return s;
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      if (i >= v.size())
        return unexpected("invalid length " + std::to_string(i) + ", expected struct MenuState with 7 elements");
      auto r = read_field(s, i, v[i]);
      if (!r) return unexpected(std::move(r).error());
    }
    if (v.size() > kFields.size())
      return unexpected("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    return s;
  }
  return unexpected(json::invalid_type(v, "struct MenuState"));
}

void apply_menu_state(const MenuHandles& h, const MenuState& state) {
  h.sidebar_item.set_checked(state.sidebar);
  h.unread_only_item.set_checked(state.unread_only);
  h.threading_item.set_checked(state.threading);
  h.light_reader_item.set_checked(state.light_reader);
  h.light_reader_item.set_enabled(state.light_reader_available);
  // Exact, case-sensitive: an unknown theme leaves all three unchecked.
  for (const auto& [name, item] : h.theme_items) item.set_checked(name == state.theme);
  set_selection_enabled(h, state.selection);
}

Result<json::Value> update_menu_state(const std::shared_ptr<AppHandle>& app, const MenuState& state) {
  if (auto h = app->state<MenuHandles>()) apply_menu_state(*h, state);
  return json::Value(nullptr);
}

}  // namespace qv::menu
