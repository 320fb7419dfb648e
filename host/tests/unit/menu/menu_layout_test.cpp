/*
 * Pins the menu bar to tables: the order of the submenus, each entry's kind, id, label and
 * accelerator, unique keys, and a GTK form for every accelerator. It then checks what build_menu
 * leaves in the app: menu handles, a zoom state and each item's initial enabled and checked state.
 * walk visits the tree depth first, and find and describe build on it, so any reordering,
 * relabelling or new accelerator in menu_bar shows up here as a table difference.
 */
#include <gtest/gtest.h>

#include <set>

#include "menu/accelerator.hpp"
#include "menu/menu_events.hpp"
#include "menu/menu_model.hpp"
#include "support/test_app.hpp"
#include "windows/zoom.hpp"

namespace qv::menu {
namespace {

// Pre-order: fn sees a submenu before its children, and the whole tree is walked again on each
// call.
void walk(const std::vector<MenuItem>& items, const std::function<void(const MenuItem&)>& fn) {
  for (const auto& m : items) {
    fn(m);
    walk(m.children, fn);
  }
}

// Matches an item by id, or a submenu by label, since Appearance and Flag are looked up by label.
// The last match visited wins, and nullptr means nothing matched.
const MenuItem* find(const std::string& id) {
  const MenuItem* found = nullptr;
  walk(menu_bar(), [&](const MenuItem& m) {
    if (m.id == id || (m.kind == ItemKind::Submenu && m.label == id)) found = &m;
  });
  return found;
}

// One line per entry: "kind id label accel".
std::vector<std::string> describe(const MenuItem& submenu) {
  std::vector<std::string> out;
  for (const auto& m : submenu.children) {
    // Separators, predefined items and submenus print no id or accelerator, so only check and
    // normal rows show ids and keys; an accelerator is added after a space only when present.
    switch (m.kind) {
      case ItemKind::Separator:
        out.push_back("---");
        break;
      case ItemKind::Predefined:
        out.push_back("predefined " + m.label);
        break;
      case ItemKind::Submenu:
        out.push_back("submenu " + m.label);
        break;
      case ItemKind::Check:
      case ItemKind::Normal:
        out.push_back(std::string(m.kind == ItemKind::Check ? "check " : "item ") + m.id + " " + m.label +
                      (m.accelerator ? " " + *m.accelerator : ""));
        break;
    }
  }
  return out;
}

// Tables indexes the bar by position, so bar[0] to bar[5] rely on this order.
TEST(MenuLayout, SubmenusInOrder) {
  std::vector<std::string> labels;
  for (const auto& m : menu_bar()) labels.push_back(m.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"File", "Edit", "View", "Mailbox", "Message", "Help"}));
}

// Predefined labels keep their '&' mnemonics (&Exit, Cu&t). Accelerators use CmdOrCtrl except on
// Show Sidebar and Archive, which name Ctrl outright.
TEST(MenuLayout, Tables) {
  const auto& bar = menu_bar();
  EXPECT_EQ(describe(bar[0]),
            (std::vector<std::string>{"item new-message New Message CmdOrCtrl+N", "---",
                                      "item settings Settings\u2026 CmdOrCtrl+,", "---", "predefined &Exit"}));
  EXPECT_EQ(describe(bar[1]), (std::vector<std::string>{
                                  "predefined Undo", "predefined Redo", "---", "predefined Cu&t", "predefined &Copy",
                                  "predefined &Paste", "item paste-match-style Paste and Match Style CmdOrCtrl+Shift+V",
                                  "item select-all Select All CmdOrCtrl+A"}));
  EXPECT_EQ(describe(bar[2]),
            (std::vector<std::string>{
                "check toggle-sidebar Show Sidebar Ctrl+Shift+S", "check toggle-unread-only Show Unread Only",
                "check toggle-threading Organize by Conversation", "---", "submenu Appearance",
                "check toggle-light-reader Light Reading Pane in Dark Mode", "---", "item zoom-in Zoom In CmdOrCtrl+=",
                "item zoom-out Zoom Out CmdOrCtrl+-", "item zoom-reset Actual Size CmdOrCtrl+0"}));
  EXPECT_EQ(
      describe(*find("Appearance")),
      (std::vector<std::string>{"check theme-system System", "check theme-light Light", "check theme-dark Dark"}));
  EXPECT_EQ(
      describe(bar[3]),
      (std::vector<std::string>{"item refresh Get New Mail CmdOrCtrl+Shift+N", "---", "item go-inbox Inbox CmdOrCtrl+1",
                                "item go-vip VIP CmdOrCtrl+2", "item go-drafts Drafts CmdOrCtrl+3",
                                "item go-sent Sent CmdOrCtrl+4", "item go-archive Archive CmdOrCtrl+5",
                                "item go-trash Trash CmdOrCtrl+6", "---", "item accounts Accounts\u2026"}));
  EXPECT_EQ(describe(bar[4]),
            (std::vector<std::string>{
                "item reply Reply CmdOrCtrl+R", "item reply-all Reply All CmdOrCtrl+Shift+R",
                "item forward Forward CmdOrCtrl+Shift+F", "---", "item archive Archive Ctrl+Shift+A",
                "item delete Delete", "---", "item mark-read Mark as Read CmdOrCtrl+Alt+Shift+U",
                "item mark-unread Mark as Unread CmdOrCtrl+Shift+U", "item toggle-pin Pin / Unpin CmdOrCtrl+Shift+P",
                "submenu Flag", "---", "item show-raw Show Raw Message CmdOrCtrl+Alt+U"}));
  EXPECT_EQ(describe(*find("Flag")),
            (std::vector<std::string>{"item flag-red Red CmdOrCtrl+Alt+1", "item flag-orange Orange CmdOrCtrl+Alt+2",
                                      "item flag-yellow Yellow CmdOrCtrl+Alt+3",
                                      "item flag-green Green CmdOrCtrl+Alt+4", "item flag-blue Blue CmdOrCtrl+Alt+5",
                                      "item flag-purple Purple CmdOrCtrl+Alt+6", "item flag-gray Gray CmdOrCtrl+Alt+7",
                                      "---", "item flag-clear Clear Flag CmdOrCtrl+Alt+0"}));
  EXPECT_EQ(describe(bar[5]), (std::vector<std::string>{"item check-updates Check for Updates\u2026", "---",
                                                        "item about About Quorvane"}));
}

// Only items with a non-empty key are counted. The eight submenus are the six on the bar plus
// Appearance and Flag, so the expected total changes whenever such an entry is added or removed.
TEST(MenuLayout, IdsAndKeysAreUnique) {
  std::set<std::string> keys;
  walk(menu_bar(), [&](const MenuItem& m) {
    if (m.key.empty()) return;
    EXPECT_TRUE(keys.insert(m.key).second) << m.key;
  });
  EXPECT_EQ(keys.size(), 49u);  // 41 items with ids and 8 submenus
}

// CmdOrCtrl and Ctrl both become <Control>, letters are lower-cased, and punctuation keys are
// named (comma, equal, minus). An unknown modifier such as Hyper, or a key such as F13, gives
// nullopt, so the walk fails if the bar ever uses one.
TEST(MenuLayout, EveryAcceleratorHasAGtkForm) {
  walk(menu_bar(), [&](const MenuItem& m) {
    if (m.accelerator) {
      EXPECT_TRUE(gtk_accelerator(*m.accelerator)) << *m.accelerator;
    }
  });
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"CmdOrCtrl+N", "<Control>n"},
      {"CmdOrCtrl+,", "<Control>comma"},
      {"CmdOrCtrl+=", "<Control>equal"},
      {"CmdOrCtrl+-", "<Control>minus"},
      {"CmdOrCtrl+0", "<Control>0"},
      {"Ctrl+Shift+S", "<Control><Shift>s"},
      {"CmdOrCtrl+Alt+Shift+U", "<Control><Alt><Shift>u"},
      {"Hyper+X", std::nullopt},
      {"CmdOrCtrl+F13", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gtk_accelerator(c.in), c.out) << c.in;
  // The '&' mnemonic marker becomes GTK's '_', and a literal underscore is doubled so GTK does not
  // read it as a mnemonic.
  EXPECT_EQ(gtk_mnemonic_label("Cu&t"), "Cu_t");
  EXPECT_EQ(gtk_mnemonic_label("a_b"), "a__b");
}

// The Zoom state starts at level 1.0, and its zoom file is zoom.json directly inside config_dir.
TEST(MenuLayout, BuildRegistersHandlesThenZoom) {
  auto app = std::make_shared<test::TestApp>();
  ASSERT_TRUE(build_menu(*app));
  auto h = app->state<MenuHandles>();
  ASSERT_TRUE(h);
  ASSERT_TRUE(app->state<Zoom>());
  EXPECT_EQ(app->state<Zoom>()->level(), 1.0);
  EXPECT_EQ(app->state<Zoom>()->zoom_file(), app->config_dir().value() / "zoom.json");
  // Initial state: selection-bound items and Flag disabled, sidebar and
  // system theme checked, everything else enabled and unchecked.
  std::set<std::string> disabled = {
      "reply",       "reply-all",   "forward",    "show-raw",    "archive",   "delete",
      "mark-read",   "mark-unread", "toggle-pin", "flag-clear",  "flag-red",  "flag-orange",
      "flag-yellow", "flag-green",  "flag-blue",  "flag-purple", "flag-gray", std::string(kFlagMenuKey)};
  // Every keyed item, submenus included, must have a model state. The disabled set holds 17 item
  // ids plus kFlagMenuKey.
  walk(menu_bar(), [&](const MenuItem& m) {
    if (m.key.empty()) return;
    auto s = h->model->state(m.key);
    ASSERT_TRUE(s) << m.key;
    EXPECT_EQ(s->enabled, !disabled.count(m.key)) << m.key;
    EXPECT_EQ(s->checked, m.key == "toggle-sidebar" || m.key == "theme-system") << m.key;
  });
  // The folder is not created by building.
  EXPECT_FALSE(std::filesystem::exists(app->config_dir().value()));
}

// break_folders leaves the configuration folder unknown, and build_menu then returns an error
// whose display text is "unknown path".
TEST(MenuLayout, BuildFailsWithoutAConfigurationFolder) {
  auto app = std::make_shared<test::TestApp>();
  app->break_folders();
  auto r = build_menu(*app);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "unknown path");
}

}  // namespace
}  // namespace qv::menu
