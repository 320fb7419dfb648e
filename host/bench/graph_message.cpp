// The cost of turning a message with the largest attachments Graph takes
// inline (4 MiB of base64 text) into its request body: the message object,
// the attachment objects and the compact JSON text of a sendMail body.
// Run by hand: bench_graph_message [rounds].
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/json/json.hpp"
#include "message/graph_message.hpp"

using namespace qv;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  message::OutgoingMessage m;
  m.to = {{std::string("Bob"), "bob@example.test"}};
  m.subject = "Report";
  m.html = std::string(20'000, 'x');
  m.text = "Report";
  const size_t per = message::kGraphAttachmentLimit / 4;
  for (int i = 0; i < 4; ++i) m.attachments.push_back({"part" + std::to_string(i) + ".bin", "", std::string(per, 'Q')});

  size_t bytes = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    auto built = message::graph_message_json(m);
    if (!built) return 1;
    json::Value body = message::graph_send_mail_json(std::move(built).value());
    bytes += json::to_compact(body).size();
  }
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::printf("sendMail body with 4 MiB of attachments: %.2f ms per message (%zu bytes)\n", ms / rounds,
              bytes / rounds);
  return 0;
}
