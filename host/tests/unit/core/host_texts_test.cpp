// The host's texts the interface's tests read (ui/src/bridge/host_texts.json):
// each as the host's own code writes it, prefixes and all, so a page test
// that recognises a text (a refused sign-in, a link attachment) is fed the
// text the page really gets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/core/error.hpp"
#include "base/json/json.hpp"
#include "oauth/token_endpoint.hpp"
#include "providers/graph/attachments.hpp"
#include "providers/graph/request.hpp"
#include "providers/outgoing.hpp"

namespace qv {
namespace {

json::Value stored_texts() {
  const auto file = std::filesystem::path(QV_FIXTURES_DIR) / ".." / ".." / "ui" / "src" / "bridge" / "host_texts.json";
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  auto v = json::parse(s.str());
  return v && v->is_object() ? *v : json::Value::object();
}

std::string graph_error(int status, const char* message) {
  return providers::graph_status_error(status, std::string(R"({"error":{"code":"x","message":")") + message + "\"}}");
}

TEST(HostTexts, TheInterfacesCopiesAreTheHostsOwn) {
  const json::Value stored = stored_texts();
  auto link = providers::content_of_graph_record(
      *json::parse(R"({"@odata.type":"#microsoft.graph.referenceAttachment","name":"Budget.xlsx"})"));
  ASSERT_FALSE(link);
  const std::pair<const char*, std::string> rows[] = {
      {"signInExpired", AppError::auth(oauth::kSignInExpired).display()},
      {"graphUnauthorized", graph_error(401, "Access token has expired or is not yet valid.")},
      {"graphBusy", graph_error(503, "The mailbox is busy.")},
      {"serverClosed", AppError::network(IoError::eof("The mail server closed the connection")).display()},
      {"linkAttachment", link.error().display()},
      {"noSentFolder", providers::kNoSentFolder},
  };
  EXPECT_EQ(stored.size(), std::size(rows));
  for (const auto& [key, text] : rows) {
    auto it = stored.find(key);
    ASSERT_NE(it, stored.end()) << key;
    EXPECT_EQ(it->get<std::string>(), text) << key;
  }
}

}  // namespace
}  // namespace qv
