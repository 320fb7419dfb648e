// Benchmark: save_attachment of a 25 MB attachment from the local Dovecot
// (fetch of the whole message over the pooled session, MIME parse, base64
// decode, exclusive create and write in Downloads), against a floor
// measured in the same run: the same message fetched raw (UID FETCH
// BODY.PEEK[] on a blocking socket) plus a plain write of the 25 MB.
//
//   bench_imap_attachment_save [runs]   (default 7)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "accounts/mail_states.hpp"
#include "attachments/desktop.hpp"
#include "base/util/base64.hpp"
#include "state/app_state.hpp"
#include "support/account_backends.hpp"
#include "support/dovecot_server.hpp"
#include "support/imap_test_env.hpp"
#include "support/raw_imap.hpp"
#include "support/test_app.hpp"

using namespace qv;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// 25 MiB, that is 26,214,400 bytes, a multiple of 8, so the fill loop below covers every byte.
constexpr size_t kSize = 25 * 1024 * 1024;
const std::string kId = "5a0c1d2e-3f40-4a51-8b62-7c83d94ea5f7";

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Returns the upper middle element: index 3 of 7 runs.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Builds a two-part multipart/mixed message, a short text part and then the bytes base64-encoded
// as the attachment big.bin. The closing boundary comes after the encoded lines.
std::string make_message(const std::string& bytes) {
  std::string m =
      "From: Bo <bo@example.test>\r\nTo: alice@example.test\r\nSubject: Big file\r\n"
      "Date: Mon, 1 Jan 2024 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"big.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  m += base64_encode_lines(bytes);
  return m + "--b--\r\n";
}

// Loops because write may take fewer bytes than asked. It throws on an error or a zero-length
// write. O_TRUNC lets the same file name be written again each run.
void write_plain(const fs::path& p, const std::string& bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("open");
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(5, std::atoi(argv[1])) : 7;
  test::DovecotServer dc;
  std::string bytes(kSize, '\0');
  // The fixed seed gives the same random bytes on every run.
  std::mt19937_64 rng(7);
  for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(&bytes[i], &v, 8);
  }
  const std::string message = make_message(bytes);
  {
    test::RawImap raw(dc.imap_port());
    // CREATE, then APPEND with a {N+} literal, so the message follows at once without waiting for
    // a continuation. The call waits for the tagged A reply. The block closes this connection
    // before the app connects.
    raw.send("C CREATE Big\r\nA APPEND Big {" + std::to_string(message.size()) + "+}\r\n" + message + "\r\n", "\r\nA ");
  }
  std::printf("message of %.1f MB with a %zu-byte attachment appended\n", message.size() / 1e6, kSize);

  auto app = std::make_shared<test::TestApp>(2);
  AccountConfig a;
  a.id = kId;
  a.email = test::DovecotServer::kUser;
  a.imap = ServerConfig{"127.0.0.1", dc.imap_port(), Security::None};
  auto state = std::make_shared<AppState>(app->root() / "accounts.json", app->root() / "mailboxes",
                                          std::vector<AccountConfig>{a});
  app->states().manage(state);
  auto creds = std::make_shared<test::MemoryCredentials>();
  creds->passwords[kId] = test::DovecotServer::kPassword;
  register_mail_states(*app, test::make_env(dc, creds));
  const fs::path downloads = app->root() / "Downloads";
  fs::create_directories(downloads);
  auto desktop = std::make_shared<attachments::Desktop>();
  // Saves go to a Downloads folder under the test app's root. Reveal does nothing and succeeds.
  desktop->downloads = [downloads]() -> Expected<fs::path, std::string> { return downloads; };
  desktop->reveal = [](const fs::path&) -> Expected<void, std::string> { return {}; };
  app->states().manage(desktop);

  // The message is the first one appended to the new folder Big, so its UID is 1.
  const json::Value args{{"accountId", kId}, {"folderId", "Big"}, {"messageId", "1"}, {"attachmentId", "0"}};
  auto save = [&] {
    auto r = test::call(app, "save_attachment", args, std::chrono::seconds(120));
    if (!r.ok) throw std::runtime_error("save_attachment: " + r.value.dump());
    const fs::path saved = r.value.get<std::string>();
    // Checking the size against kSize confirms the whole attachment was decoded and written.
    // Removing the file leaves Downloads empty for the next save.
    if (fs::file_size(saved) != kSize) throw std::runtime_error("wrong size");
    fs::remove(saved);
  };
  // This untimed first save logs the pooled session in, so the timed saves do not pay for the
  // login.
  save();  // the pooled session is logged in and Dovecot's cache warm

  std::vector<double> measured, floor_fetch, floor_write;
  for (int i = 0; i < runs; ++i) {
    auto t = Clock::now();
    save();
    measured.push_back(ms_since(t));
    // The raw connection is opened before the clock starts, so its setup stays out of the floor's
    // fetch time.
    test::RawImap raw(dc.imap_port());
    t = Clock::now();
    // Sends SELECT and the fetch together and waits only for the fetch's tagged reply. The bytes
    // received must cover at least the whole message.
    size_t got = raw.send("S SELECT Big\r\nF UID FETCH 1 (UID FLAGS BODY.PEEK[])\r\n", "\r\nF ");
    floor_fetch.push_back(ms_since(t));
    if (got < message.size()) throw std::runtime_error("short raw fetch");
    t = Clock::now();
    write_plain(downloads / "floor.bin", bytes);
    floor_write.push_back(ms_since(t));
    fs::remove(downloads / "floor.bin");
  }
  // Closes the app and its state before the report is printed.
  test::close_test_app(app, state);

  const double m = median(measured), ff = median(floor_fetch), fw = median(floor_write);
  std::printf("median of %d runs\n", runs);
  std::printf("save_attachment (25 MB): %.1f ms\n", m);
  std::printf("floor: raw fetch %.1f ms + plain write %.1f ms = %.1f ms\n", ff, fw, ff + fw);
  // The ratio compares the save with the sum of the two floor medians, not with the median of
  // their sums.
  std::printf("ratio %.2fx (goal <= 2x)\n", m / (ff + fw));
  return 0;
}
