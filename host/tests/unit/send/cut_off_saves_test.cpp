#include "send/cut_off_saves.hpp"

#include <gtest/gtest.h>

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
  const std::vector<CutOffSave> written = {save("<a@x>"), save("<b@x>", std::nullopt, std::nullopt)};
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
      {"one of two whole",
       R"([{"accountId":"acc","draftsFolderId":"Drafts","messageId":"<a@x>","replaces":"41","looks":0}, 5])", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(read_cut_off(c.text).size(), c.read) << c.what;
}

}  // namespace
}  // namespace qv::send
