// What the Graph request layer gets from the transport underneath: a POST
// that a kept-alive connection lost after the server read it whole is sent
// once and answered as unknown, and a large body going out slowly but
// steadily is not cut off by the limit on the server's answer.
#include <atomic>

#include "base/util/base64.hpp"
#include "providers/graph/folders.hpp"
#include "providers/graph/outgoing.hpp"
#include "providers/graph/request.hpp"
#include "providers/mail_backend.hpp"
#include "providers/outgoing.hpp"
#include "support/graph_fixture.hpp"

namespace qv::test {
namespace {

using namespace std::chrono_literals;
using message::OutgoingMessage;

class GraphTransport : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    server.add_folder({"inbox-id", "Inbox", "", "inbox"});
    server.add_folder({"sent-id", "Sent Items", "", "sentitems"});
  }

  static OutgoingMessage message() {
    OutgoingMessage m;
    m.to = {{std::string("Bob"), "bob@example.test"}};
    m.subject = "Plans";
    m.text = "Yes.";
    return m;
  }

  size_t posts(const std::string& path) const {
    size_t n = 0;
    for (const auto& l : server.lines()) n += l == "POST /v1.0" + path;
    return n;
  }
};

// The server reads the POST whole, carries it out, and loses the
// connection without a byte of answer. The connection was kept alive from
// an earlier request, so nothing but the request itself tells the client
// it is gone.
TEST_F(GraphTransport, APostLostOnAKeptAliveConnectionIsSentOnceAndLeftUnknown) {
  enum class Request { SendMail, CreateFolder };
  struct Case {
    const char* name;
    Request request;
    bool reset;  // an RST instead of an orderly close
    const char* path;
    const char* answer;
  };
  const Case cases[] = {
      {"sendMail, closed", Request::SendMail, false, "/me/sendMail", providers::kMayHaveBeenSent},
      {"sendMail, reset", Request::SendMail, true, "/me/sendMail", providers::kMayHaveBeenSent},
      {"create folder, closed", Request::CreateFolder, false, "/me/mailFolders", providers::kMayHaveBeenCreated},
  };
  server.http().keep_alive(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = make_provider("token-a");
    std::atomic<bool> spoilt{false};
    server.intercept([&](const HttpRequest& req) -> std::optional<HttpReply> {
      if (req.method != "POST" || req.path != std::string("/v1.0") + c.path || spoilt.exchange(true))
        return std::nullopt;
      server.carry_out(req);
      HttpReply lost;
      (c.reset ? lost.reset : lost.drop) = true;
      return lost;
    });
    // A request that leaves a kept-alive connection behind for the POST.
    ASSERT_TRUE(run(providers::graph_get_json(*p, server.base_url() + "/me/mailFolders/inbox")));
    const size_t before = posts(c.path);
    const Result<void> r =
        c.request == Request::SendMail ? run(providers::graph_send_message(*p, message())) : [&]() -> Result<void> {
      auto made = run(providers::graph_create_folder(*p, "Projects", std::nullopt));
      if (!made) return fail(std::move(made).error());
      return {};
    }();
    EXPECT_FALSE(r) << "reported as done";
    if (!r) {
      EXPECT_EQ(r.error().display(), c.answer);
    }
    EXPECT_EQ(posts(c.path) - before, 1u);
    server.intercept(nullptr);
  }
}

// A send of 2 MiB over an uplink the server reads at about 0.5 MiB/s: the
// upload moves all the while and lasts about twice the head limit, and the
// server answers at once when it has the body. Only the head limit is
// short here; the silence and whole-request limits are the app's own, so a
// machine too busy to move a byte for a few seconds slows the upload but
// decides nothing. The server's record says the body arrived whole.
TEST_F(GraphTransport, ASlowSteadyUploadIsNotCutByTheHeadLimit) {
  auto p = make_provider("token-a");
  const providers::GraphTiming own;
  p->settings.timing.silence = own.silence;
  p->settings.timing.request = own.request;
  p->settings.timing.head = 2s;
  server.http().read_slowly(16 * 1024, 30ms);
  OutgoingMessage m = message();
  const std::string content = base64_encode(std::string(1536 * 1024, 'x'));
  m.attachments = {{"big.bin", "application/octet-stream", content}};
  const auto start = std::chrono::steady_clock::now();
  auto r = run(providers::graph_send_message(*p, m));
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(posts("/me/sendMail"), 1u);
  size_t whole = 0;
  for (const auto& req : server.http().requests())
    whole += req.method == "POST" && req.path == "/v1.0/me/sendMail" && req.body.find(content) != std::string::npos;
  EXPECT_EQ(whole, 1u) << "the server did not get the body whole";
  EXPECT_GT(took, p->settings.timing.head) << "the upload was not slow: the test shows nothing";
}

}  // namespace
}  // namespace qv::test
