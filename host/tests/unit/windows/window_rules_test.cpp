/*
 * Checks the pure window rules without an app or window system. These are the compose id and
 * settings tab validators, the label and URL builders, the fixed window specs and the cascade
 * position arithmetic. Each rule is driven from a table of inputs and expected results.
 */
#include <gtest/gtest.h>

#include "windows/windows.hpp"

namespace qv::windows {
namespace {

TEST(WindowRules, ComposeIds) {
  struct Case {
    std::string id;
    bool valid;
  };
  // A valid id is non-empty and uses only ASCII letters, digits and hyphens, with no length limit.
  const Case cases[] = {
      {"", false},
      {"a_b", false},
      {"a b", false},
      {"caf\xc3\xa9", false},  // non-ASCII letter
      {"a/b", false},
      {"a?x=1", false},
      {"9b2f0c1e-7d4a-4e8b-9a6f-0123456789ab", true},
      {"-", true},
      {"ABCxyz019", true},
      {std::string(5000, 'a'), true},  // no upper bound
  };
  for (const auto& c : cases) EXPECT_EQ(valid_compose_id(c.id), c.valid) << c.id;
}

TEST(WindowRules, SettingsTabs) {
  struct Case {
    std::string tab;
    bool valid;
  };
  // Tabs allow only ASCII letters and digits, with no hyphen. An empty tab is valid and stands for
  // accounts.
  const Case cases[] = {{"", true},     {"accounts", true},  {"ai2", true},   {"sig-natures", false},
                        {"a b", false}, {"\xc3\xa9", false}, {"tab_1", false}};
  for (const auto& c : cases) EXPECT_EQ(valid_settings_tab(c.tab), c.valid) << c.tab;
}

TEST(WindowRules, LabelsUrlsAndSpecs) {
  EXPECT_EQ(compose_label("abc-1"), "compose-abc-1");
  EXPECT_EQ(compose_url("abc-1"), "index.html?compose=abc-1");
  EXPECT_EQ(settings_url(""), "index.html?settings=accounts");
  EXPECT_EQ(settings_url("signatures"), "index.html?settings=signatures");
  // The compose- prefix is matched case-sensitively, and the prefix alone already counts as a
  // compose label.
  EXPECT_TRUE(is_compose_label("compose-x"));
  EXPECT_TRUE(is_compose_label("compose-"));
  EXPECT_FALSE(is_compose_label("compose"));
  EXPECT_FALSE(is_compose_label("Compose-x"));
  EXPECT_FALSE(is_compose_label("settings"));

  WindowSpec c = compose_window_spec("x1");
  EXPECT_EQ(c.label, "compose-x1");
  EXPECT_EQ(c.title, "New Message");
  EXPECT_EQ(c.inner_size, (LogicalSize{760, 640}));
  EXPECT_EQ(c.min_inner_size, (LogicalSize{520, 380}));
  EXPECT_FALSE(c.centred);

  WindowSpec s = settings_window_spec("");
  EXPECT_EQ(s.label, "settings");
  EXPECT_EQ(s.url, "index.html?settings=accounts");
  EXPECT_EQ(s.title, "Settings");
  EXPECT_EQ(s.inner_size, (LogicalSize{780, 720}));
  EXPECT_EQ(s.min_inner_size, (LogicalSize{600, 480}));
  EXPECT_TRUE(s.centred);
  EXPECT_FALSE(s.position);
}

TEST(WindowRules, Cascade) {
  struct Case {
    PhysicalPosition pos;
    PhysicalSize size;
    double scale;
    std::size_t open;
    std::optional<LogicalPosition> want;
  };
  // Logical geometry is physical divided by scale. The offset is half the spare width or height,
  // or 0 when main is smaller than the 760×640 compose window. Then (open mod 8) × 24 is added to
  // both. For example, width 1900 at scale 1.25 is 1520, and (1520 − 760) / 2 gives x = 380. A
  // zero or negative scale gives no position.
  const Case cases[] = {
      // Main window at physical (200, 100), 2400 × 1600, scale 2.
      {{200, 100}, {2400, 1600}, 2.0, 0, LogicalPosition{320, 130}},
      {{200, 100}, {2400, 1600}, 2.0, 1, LogicalPosition{344, 154}},
      {{200, 100}, {2400, 1600}, 2.0, 3, LogicalPosition{392, 202}},
      {{200, 100}, {2400, 1600}, 2.0, 7, LogicalPosition{488, 298}},
      {{200, 100}, {2400, 1600}, 2.0, 8, LogicalPosition{320, 130}},
      {{200, 100}, {2400, 1600}, 2.0, 11, LogicalPosition{392, 202}},
      // Narrower than the compose window: left edge plus the step.
      {{50, 40}, {600, 900}, 1.0, 2, LogicalPosition{98, 40 + 130 + 48}},
      // Lower than the compose window: top edge plus the step.
      {{0, 0}, {1760, 500}, 1.0, 1, LogicalPosition{524, 24}},
      // Negative positions (a monitor left of the primary one).
      {{-1920, 0}, {1920, 1080}, 1.0, 0, LogicalPosition{-1920 + 580, 220}},
      // Fractional scale.
      {{0, 0}, {1900, 1600}, 1.25, 0, LogicalPosition{380, 320}},
      // Unusable factors give no position.
      {{0, 0}, {1000, 1000}, 0.0, 0, std::nullopt},
      {{0, 0}, {1000, 1000}, -1.0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = cascade_position(c.pos, c.size, c.scale, c.open);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(got->x, c.want->x) << c.open;
      EXPECT_DOUBLE_EQ(got->y, c.want->y) << c.open;
    }
  }
}

}  // namespace
}  // namespace qv::windows
