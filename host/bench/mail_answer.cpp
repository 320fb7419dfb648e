// The host's work for the listing answers: a 200-message page and a
// 200-folder list written as the JSON value a command answers (then as the
// compact text the bridge sends), and as the page cache's compact text.
// Each figure is the median of seven rounds.
// Run: build/host/bench/bench_mail_answer
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mail/types.hpp"

using Clock = std::chrono::steady_clock;

namespace {

// Builds n summaries with ids from 10000 up, and varies the fields so the answer carries every
// shape: every third message is unread, every fifth has one attachment named figures.pdf, every
// seventh is a newsletter. Thread keys pair neighbours, since i / 2 gives i = 4 and i = 5 both the
// key "t2".
qv::mail::MessagePage page_of(int n) {
  qv::mail::MessagePage page;
  for (int i = 0; i < n; ++i) {
    qv::mail::MessageSummary m;
    m.id = std::to_string(10000 + i);
    m.folder_id = "INBOX";
    m.from = qv::mail::EmailAddress{"Sender " + std::to_string(i), "s" + std::to_string(i) + "@example.org"};
    m.to = {qv::mail::EmailAddress{std::nullopt, "me@example.org"}};
    m.subject = "Results, part " + std::to_string(i);
    m.preview = "The figures are attached; see the second table for the totals of the quarter";
    m.date = "2026-12-12T10:16:56Z";
    m.unread = i % 3 == 0;
    m.has_attachments = i % 5 == 0;
    if (m.has_attachments) m.attachment_names = {"figures.pdf"};
    if (i % 7 == 0) m.mail_kind = qv::mail::MailKind::Newsletter;
    m.thread_key = "t" + std::to_string(i / 2);
    m.logo_domain = "example.org";
    page.messages.push_back(std::move(m));
  }
  page.total = n;
  page.sync = qv::mail::SyncState{7, 10200};
  return page;
}

// Only folder 0 gets a role. The counts grow with the index (folder 7 has 7 unread of 70), so the
// numbers written vary in width.
std::vector<qv::mail::Folder> folders_of(int n) {
  std::vector<qv::mail::Folder> out;
  for (int i = 0; i < n; ++i) {
    qv::mail::Folder f;
    f.id = "Projects/Folder " + std::to_string(i);
    f.name = "Folder " + std::to_string(i);
    if (i == 0) f.role = qv::mail::FolderRole::Inbox;
    f.unread = i;
    f.total = 10 * i;
    f.depth = 1;
    out.push_back(std::move(f));
  }
  return out;
}

// Each round times reps calls and keeps the mean per call in microseconds. The middle of the
// sorted rounds is returned, so with seven rounds that is the fourth fastest, and one slow round
// does not move it.
template <class F>
double median_us(F f, int reps = 100, int rounds = 7) {
  std::vector<double> per;
  for (int r = 0; r < rounds; ++r) {
    auto t = Clock::now();
    for (int i = 0; i < reps; ++i) f();
    per.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t).count() / reps);
  }
  std::sort(per.begin(), per.end());
  return per[per.size() / 2];
}

}  // namespace

int main() {
  const qv::mail::MessagePage page = page_of(200);
  const std::vector<qv::mail::Folder> folders = folders_of(200);
  size_t page_bytes = 0, folder_bytes = 0;

  // Both lambdas of a kind write the same byte count, and the cache text runs second. The printed
  // size is therefore the cache text's.
  const double page_value = median_us([&] { page_bytes = qv::json::to_compact(qv::json::to_value(page)).size(); });
  const double page_text = median_us([&] {
    // A fresh string each call, so its allocation and growth are timed too.
    std::string out;
    qv::mail::serialize_message_page(page, out);
    page_bytes = out.size();
  });
  const double folder_value =
      median_us([&] { folder_bytes = qv::json::to_compact(qv::json::to_value(folders)).size(); });
  const double folder_text = median_us([&] {
    std::string out;
    qv::mail::serialize_folder_list(folders, out);
    folder_bytes = out.size();
  });
  std::printf("page of 200 (%zu bytes): answer value + compact %.1f us, cache text %.1f us\n", page_bytes, page_value,
              page_text);
  std::printf("200 folders (%zu bytes): answer value + compact %.1f us, cache text %.1f us\n", folder_bytes,
              folder_value, folder_text);
}
