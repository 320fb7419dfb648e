#include "send/cut_off_saves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_app.hpp"

namespace qv::send {
namespace {

CutOffSave save(const char* id, std::optional<std::string> trash = "Trash", std::optional<uint32_t> listed = 7) {
  return {"acc", "Drafts", id, "41", std::move(trash), listed, 0};
}

// What the file keeps at the app's end: the saves still running and the
// ones an earlier run left that are not finished.
TEST(CutOffSaves, KeepsTheSavesStillRunningAndThoseLeftOver) {
  CutOffSaves saves;
  const uint64_t a = saves.begin(save("<a@x>"));
  const uint64_t b = saves.begin(save("<b@x>"));
  saves.end(a);
  EXPECT_EQ(saves.to_keep(), std::vector<CutOffSave>{save("<b@x>")});
  saves.left_over({save("<old@x>"), save("<older@x>")});
  saves.finished(save("<older@x>"));
  EXPECT_EQ(saves.to_keep(), (std::vector<CutOffSave>{save("<old@x>"), save("<b@x>")}));
  EXPECT_EQ(saves.left(), std::vector<CutOffSave>{save("<old@x>")});
  saves.end(b);
  // Looked for at as many starts as allowed, a save counts as never stored.
  for (unsigned i = 1; i < kCutOffLooks; ++i) {
    saves.look_again(saves.left().at(0));
    EXPECT_EQ(saves.left().at(0).looks, i);
  }
  saves.look_again(saves.left().at(0));
  EXPECT_TRUE(saves.to_keep().empty());
}

TEST(CutOffSaves, TheFileReadsAsWritten) {
  // Copies saves left unconfirmed: the one that stays is the newest found,
  // a draft named, or none.
  auto unconfirmed = [](const char* id, bool newest, std::optional<std::string> keep) {
    CutOffSave s{"acc", "Drafts", id, "", std::nullopt, std::nullopt, 0};
    s.unconfirmed = true;
    s.keep_newest = newest;
    s.keep = std::move(keep);
    return s;
  };
  // A draft whose attachments a save replaced in place: those it held
  // before and how many were to come (none, too).
  auto in_place = [](const char* id, std::vector<std::string> before, size_t added) {
    CutOffSave s{"acc", "Drafts", id, "AAMk=", std::nullopt, std::nullopt, 0};
    s.attachments_before = std::move(before);
    s.attachments_added = added;
    return s;
  };
  const std::vector<CutOffSave> written = {save("<a@x>"),
                                           save("<b@x>", std::nullopt, std::nullopt),
                                           unconfirmed("<c@x>", true, std::nullopt),
                                           unconfirmed("<d@x>", false, "17"),
                                           unconfirmed("<e@x>", false, std::nullopt),
                                           in_place("<f@x>", {"att-1", "att/2="}, 2),
                                           in_place("<g@x>", {}, 0)};
  EXPECT_EQ(read_cut_off(write_cut_off(written)), written);
  struct Case {
    const char* what;
    const char* text;
    size_t read;
  };
  const Case cases[] = {
      {"not JSON", "{", 0},
      {"not a list", "{}", 0},
      {"a save without the draft it replaces",
       R"([{"accountId":"acc","draftsFolderId":"Drafts","messageId":"<a@x>","looks":0}])", 0},
      {"a copy left unconfirmed",
       R"([{"accountId":"acc","draftsFolderId":"Drafts","messageId":"<a@x>","unconfirmed":true}])", 1},
      {"one of two whole",
       R"([{"accountId":"acc","draftsFolderId":"Drafts","messageId":"<a@x>","replaces":"41","looks":0}, 5])", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(read_cut_off(c.text).size(), c.read) << c.what;
  // Attachments named only in part settle nothing of them: the save reads
  // as one cut off before it listed them.
  const char* partial[] = {
      R"([{"accountId":"a","draftsFolderId":"D","messageId":"<m>","replaces":"x","attachmentsBefore":["1"]}])",
      R"([{"accountId":"a","draftsFolderId":"D","messageId":"<m>","replaces":"x","attachmentsBefore":[1],)"
      R"("attachmentsAdded":1}])",
      R"([{"accountId":"a","draftsFolderId":"D","messageId":"<m>","replaces":"x","attachmentsAdded":1}])",
  };
  for (const char* text : partial) {
    auto read = read_cut_off(text);
    ASSERT_EQ(read.size(), 1u) << text;
    EXPECT_FALSE(read[0].attachments_before) << text;
  }
}

// A save that replaces a draft is in the file from before it begins until
// it ends, and what it goes on to change in place too, so that a host
// killed meanwhile leaves the record for the next start; once the app's
// end wrote the file, nothing of that run changes it any more.
TEST(CutOffSaves, TheFileHoldsEachSaveFromBeforeItBeginsUntilItEnds) {
  test::TempDir dir;
  const auto file = dir.path() / "cache" / "cut-off-saves.json";
  auto on_disk = [&] {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return in ? read_cut_off(text.str()) : std::vector<CutOffSave>{};
  };
  CutOffSaves saves(file);
  const uint64_t a = saves.begin(save("<a@x>"));
  EXPECT_EQ(on_disk(), std::vector<CutOffSave>{save("<a@x>")});
  const uint64_t b = saves.begin(save("<b@x>"));
  saves.replacing(b, {"att-1"}, 1);
  CutOffSave replacing = save("<b@x>");
  replacing.attachments_before = std::vector<std::string>{"att-1"};
  replacing.attachments_added = 1;
  EXPECT_EQ(on_disk(), (std::vector<CutOffSave>{save("<a@x>"), replacing}));
  saves.end(a);
  EXPECT_EQ(on_disk(), std::vector<CutOffSave>{replacing});
  saves.end(b);
  EXPECT_FALSE(std::filesystem::exists(file));

  // The app's end: what it wrote stays as the next start will find it.
  const uint64_t c = saves.begin(save("<c@x>"));
  saves.store_at_end({});
  saves.end(c);
  EXPECT_EQ(on_disk(), std::vector<CutOffSave>{save("<c@x>")});
  // A start reads it, and keeps the file up to date again.
  saves.left_over(on_disk());
  saves.finished(saves.left().at(0));
  saves.store();
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A start settles every save a long file holds, each one finished or
// looked for again: the cost must grow with the file, not with its square.
// Timed at two sizes, the runs of each size taken in turn with the other's
// so that a busy spell of the machine falls on both, and the best of each
// compared as a ratio.
TEST(CutOffSaves, SettlingALongFileCostsInProportionToItsLength) {
  auto file_of = [](size_t n) {
    std::vector<CutOffSave> file;
    file.reserve(n);
    for (size_t i = 0; i < n; ++i) file.push_back(save(("<" + std::to_string(i) + "@x>").c_str()));
    return file;
  };
  auto settle = [](const std::vector<CutOffSave>& file) {
    CutOffSaves saves;
    saves.left_over(file);
    const auto start = std::chrono::steady_clock::now();
    size_t i = 0;
    for (const auto& s : saves.left()) {
      if (i++ % 2)
        saves.finished(s);
      else
        saves.look_again(s);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(saves.left().size(), file.size() / 2);
    return took;
  };
  const size_t small = 4000;
  const auto short_file = file_of(small), long_file = file_of(4 * small);
  auto best_one = std::chrono::steady_clock::duration::max(), best_four = best_one;
  for (int run = 0; run < 7; ++run) {
    best_one = std::min(best_one, settle(short_file));
    best_four = std::min(best_four, settle(long_file));
  }
  const double one = std::chrono::duration<double>(best_one).count();
  const double four = std::chrono::duration<double>(best_four).count();
  // Linear: about 4; a scan per save: about 16.
  EXPECT_LT(four / one, 9.0) << one << " s at " << small << ", " << four << " s at " << 4 * small;
}

}  // namespace
}  // namespace qv::send
