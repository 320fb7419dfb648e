/*
 * Tests how zoom levels are read from and written to text, how they step through a fixed table,
 * and what each step does to the app and its windows. Pure functions are checked with case tables.
 * The fixture gives a test app with a fake window system holding three windows. Each fixture test
 * builds the menu first, then drives `step_zoom` or `restore_zoom` and checks zoom.json and each
 * window's zoom.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "menu/menu_events.hpp"
#include "platform/files.hpp"
#include "support/fake_window_system.hpp"
#include "support/test_app.hpp"
#include "windows/windows.hpp"
#include "windows/zoom.hpp"

namespace qv::menu {
namespace {

namespace fs = std::filesystem;

// Only one number with white space around it, in the range 0.25 to 3, is taken. Any other text
// reads as 1.0, as does a number outside that range: 3.01, 0.2, negatives, trailing text, quotes,
// JSON containers, overflow like 1e400, bad bytes or a leading byte-order mark.
TEST(ZoomFile, Reading) {
  struct Case {
    std::string text;
    double want;
  };
  const Case cases[] = {
      {"1.1", 1.1},
      {"3", 3.0},
      {"0.25", 0.25},
      {" 1.2\n", 1.2},
      {"\t\r\n0.3 ", 0.3},
      {"2.7", 2.7},
      {"25e-1", 2.5},
      {"1.0", 1.0},
      {"3.01", 1.0},
      {"0.2", 1.0},
      {"-1", 1.0},
      {"-0.5", 1.0},
      {"1.2x", 1.0},
      {"1.2 3", 1.0},
      {"\"1.2\"", 1.0},
      {"null", 1.0},
      {"", 1.0},
      {"{}", 1.0},
      {"[1.2]", 1.0},
      {"1e400", 1.0},
      {"\xff", 1.0},
      {"\xef\xbb\xbf"
       "1.2",
       1.0},  // a byte-order mark is no white space
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(parse_zoom_text(c.text), c.want) << c.text;
}

TEST(ZoomFile, Writing) {
  struct Case {
    double v;
    const char* text;
  };
  // Whole factors are written without a decimal point, for example 3.0 as "3", and nothing is
  // rounded (1.1000001 stays as it is).
  const Case cases[] = {{1.0, "1"},   {2.0, "2"},   {0.67, "0.67"}, {1.33, "1.33"}, {2.5, "2.5"},
                        {0.5, "0.5"}, {1.1, "1.1"}, {0.25, "0.25"}, {3.0, "3"},     {1.1000001, "1.1000001"},
                        {0.3, "0.3"}};
  for (const auto& c : cases) {
    EXPECT_EQ(format_zoom(c.v), c.text);
    // Parsing what was written gives back the same double.
    EXPECT_DOUBLE_EQ(parse_zoom_text(format_zoom(c.v)), c.v);
  }
}

TEST(ZoomSteps, Table) {
  struct Case {
    double from;
    int32_t delta;
    double want;
  };
  // A delta of 0 resets to 1.0, and any positive or negative delta moves exactly one table entry.
  // An off-table value moves to the next entry in that direction, or stays as it is past the
  // table's end: 0.3 down stays 0.3, while 0.3 up gives 0.5. A value very near an entry counts as
  // that entry, so 1.0005 down gives 0.9.
  const Case cases[] = {
      {2.5, 1, 2.5},  {0.5, -1, 0.5},      {0.3, 1, 0.5},        {0.3, -1, 0.3}, {2.7, 1, 2.7},
      {2.7, -1, 2.5}, {1.1000001, 1, 1.2}, {1.1000001, -1, 1.0}, {1.7, 0, 1.0},  {1.0, 7, 1.1},
      {1.0, -7, 0.9}, {1.0005, 1, 1.1},    {1.0005, -1, 0.9},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(next_zoom(c.from, c.delta), c.want) << c.from << " " << c.delta;

  std::vector<double> up, down;
  // Repeated steps from 1.0. The repeated 2.5 and 0.5 at the ends show that the table stops there.
  for (double z = 1.0, i = 0; i < 8; ++i) up.push_back(z = next_zoom(z, 1));
  for (double z = 1.0, i = 0; i < 6; ++i) down.push_back(z = next_zoom(z, -1));
  EXPECT_EQ(up, (std::vector<double>{1.1, 1.2, 1.33, 1.5, 1.75, 2.0, 2.5, 2.5}));
  EXPECT_EQ(down, (std::vector<double>{0.9, 0.8, 0.75, 0.67, 0.5, 0.5}));
}

class ZoomTest : public ::testing::Test {
 protected:
  // Registers the fake window system as the app's WindowSystem state before adding the three
  // windows that steps must reach.
  void SetUp() override {
    app = std::make_shared<test::TestApp>();
    ws = std::make_shared<test::FakeWindowSystem>();
    app->states().manage<windows::WindowSystem>(ws);
    for (const char* l : {"main", "compose-a", "settings"}) ws->add(l);
  }
  fs::path file() { return app->config_dir().value() / "zoom.json"; }
  void write(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
  std::string read() { return platform::read_file(file()).value(); }
  void build() { ASSERT_TRUE(build_menu(*app)); }
  double level() { return app->state<Zoom>()->level(); }

  std::shared_ptr<test::TestApp> app;
  std::shared_ptr<test::FakeWindowSystem> ws;
};

// Building the menu writes nothing. The first step creates zoom.json and sets every window.
TEST_F(ZoomTest, FirstStepCreatesTheFile) {
  build();
  EXPECT_EQ(level(), 1.0);
  EXPECT_FALSE(fs::exists(file()));
  step_zoom(*app, 1);
  EXPECT_EQ(read(), "1.1");
  for (const char* l : {"main", "compose-a", "settings"}) EXPECT_EQ(ws->window(l)->zoom, 1.1);
  // Replaced atomically: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 1);
}

// At the top end a step up still writes the unchanged level. A step of 0 writes "1".
TEST_F(ZoomTest, ResetAndEndsRewrite) {
  write("2.5");
  build();
  step_zoom(*app, 1);
  EXPECT_EQ(read(), "2.5");
  EXPECT_EQ(ws->window("settings")->zoom, 2.5);
  step_zoom(*app, 0);
  EXPECT_EQ(read(), "1");
  for (const char* l : {"main", "compose-a", "settings"}) EXPECT_EQ(ws->window(l)->zoom, 1.0);
  for (int i = 0; i < 6; ++i) step_zoom(*app, -1);
  EXPECT_EQ(read(), "0.5");
  step_zoom(*app, -1);
  EXPECT_EQ(read(), "0.5");
}

// A level inside the accepted range is kept even when it is not a table entry.
TEST_F(ZoomTest, OutOfTableValuesFromTheFile) {
  write("0.3");
  build();
  EXPECT_DOUBLE_EQ(level(), 0.3);
  EXPECT_EQ(read(), "0.3");  // nothing is written at start
  step_zoom(*app, -1);
  EXPECT_EQ(read(), "0.3");
  step_zoom(*app, 1);
  EXPECT_EQ(read(), "0.5");
}

// An out-of-range value loads as 1.0, but the file keeps its text until a step writes the new
// level, here 0.9.
TEST_F(ZoomTest, OutOfRangeFileStaysUntilTheNextStep) {
  write("3.01");
  build();
  EXPECT_EQ(level(), 1.0);
  EXPECT_EQ(read(), "3.01");
  step_zoom(*app, -1);
  EXPECT_EQ(read(), "0.9");
}

// A directory with a child at the zoom.json path makes the file impossible to replace. Neither
// that nor one window's failing set_zoom stops the level or the other windows from changing.
TEST_F(ZoomTest, FailuresAreIgnored) {
  build();
  ws->fail("compose-a", "set_zoom", "no web view");
  fs::create_directories(file() / "blocked");  // zoom.json cannot be replaced
  step_zoom(*app, 1);
  EXPECT_EQ(level(), 1.1);
  EXPECT_EQ(ws->window("main")->zoom, 1.1);
  EXPECT_EQ(ws->window("settings")->zoom, 1.1);
  EXPECT_FALSE(ws->window("compose-a")->zoom);
}

// Restoring sets only the main window. With no main window, no further set_zoom call is recorded.
TEST_F(ZoomTest, RestoreAppliesToMainOnly) {
  write("1.75");
  build();
  restore_zoom(*app);
  EXPECT_EQ(ws->window("main")->zoom, 1.75);
  EXPECT_FALSE(ws->window("settings")->zoom);
  ws->destroy("main");
  restore_zoom(*app);  // no main window: nothing
  EXPECT_EQ(ws->calls().back(), "set_zoom main");
}

TEST_F(ZoomTest, StepsNeverInterleave) {
  build();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Deltas cycle through -1, 0 and 1 across four threads. At the end, the file and the main
      // window must agree with the final level.
      for (int i = 0; i < 50; ++i) step_zoom(*app, (t + i) % 3 - 1);
    });
  for (auto& th : threads) th.join();
  // The file always ends with the last step's factor.
  EXPECT_DOUBLE_EQ(parse_zoom_text(read()), level());
  EXPECT_EQ(ws->window("main")->zoom, level());
}

}  // namespace
}  // namespace qv::menu
