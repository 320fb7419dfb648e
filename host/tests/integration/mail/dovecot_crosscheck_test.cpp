// The fixture messages appended to a private Dovecot: what the server
// reports for each (BODYSTRUCTURE, header section, source) gives the list
// summary, the source gives the detail, and the two are checked against
// each other. Also pins the recorded BODYSTRUCTUREs to what this Dovecot
// says. Skipped when Dovecot is not installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "support/crosscheck.hpp"
#include "support/fixture_headers.hpp"
#include "support/test_app.hpp"

namespace qv::mime {
namespace {
namespace fs = std::filesystem;

class PrivateDovecot {
 public:
  explicit PrivateDovecot(const fs::path& dir) : dir_(dir) {
    ::chmod(dir.c_str(), 0755);  // mail processes run as nobody
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "state");
    if (::chown((dir / "home").c_str(), 65534, 65534) != 0) return;
    std::ofstream(dir / "users.passwd") << "mailtest:{PLAIN}unused:65534:65534::::\n";
    std::ofstream(conf()) << "protocols = imap\n"
                             "base_dir = "
                          << (dir / "base").string()
                          << "\n"
                             "state_dir = "
                          << (dir / "state").string()
                          << "\n"
                             "instance_name = qv-mail-crosscheck-"
                          << ::getpid()
                          << "\n"
                             "log_path = "
                          << (dir / "dovecot.log").string()
                          << "\n"
                             "ssl = no\n"
                             "default_internal_user = dovecot\ndefault_internal_group = dovecot\n"
                             "default_login_user = dovenull\n"
                             "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%n "
                          << (dir / "users.passwd").string()
                          << "\n}\n"
                             "userdb {\n  driver = passwd-file\n  args = username_format=%n "
                          << (dir / "users.passwd").string() << "\n  default_fields = home=" << (dir / "home").string()
                          << "/%n\n}\n"
                             "mail_location = maildir:~/Maildir\nfirst_valid_uid = 1\n"
                             "namespace inbox {\n  inbox = yes\n  separator = /\n}\n"
                             // No network listener: the test talks to it through doveadm only.
                             "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n"
                             "  inet_listener imaps {\n    port = 0\n  }\n}\n";
    started_ = std::system(("dovecot -c " + conf().string()).c_str()) == 0;
  }
  ~PrivateDovecot() {
    if (started_) (void)std::system(("dovecot -c " + conf().string() + " stop >/dev/null 2>&1").c_str());
  }
  bool started() const { return started_; }

  bool save(const fs::path& message) {
    return std::system(
               ("doveadm -c " + conf().string() + " save -u mailtest -m INBOX < '" + message.string() + "'").c_str()) ==
           0;
  }
  // One field of one message, as doveadm's pager formatter prints it
  // ("field:" and a line break or a space, then the value).
  std::string fetch(const std::string& field, uint32_t uid) {
    std::string cmd = "doveadm -c " + conf().string() + " -f pager fetch -u mailtest '" + field +
                      "' mailbox INBOX uid " + std::to_string(uid);
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    std::string prefix = field + ":";
    if (out.compare(0, prefix.size(), prefix) != 0) return {};
    out.erase(0, prefix.size() + 1);
    return out;
  }

 private:
  fs::path conf() const { return dir_ / "dovecot.conf"; }
  fs::path dir_;
  bool started_ = false;
};

TEST(DovecotCrossCheck, SummariesFromServerAgreeWithDetails) {
  if (std::system("command -v dovecot >/dev/null 2>&1 && command -v doveadm >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "Dovecot is not installed";
  test::TempDir tmp;
  PrivateDovecot dovecot(tmp.path());
  ASSERT_TRUE(dovecot.started());
  auto recorded = test::dovecot_bodystructures();
  std::vector<std::string> names;
  for (const auto& [name, structure] : recorded) {
    ASSERT_TRUE(dovecot.save(fs::path(QV_TEST_DATA_DIR) / "mail" / name)) << name;
    names.push_back(name);
  }
  for (uint32_t uid = 1; uid <= names.size(); ++uid) {
    const std::string& name = names[uid - 1];
    std::string structure = dovecot.fetch("imap.bodystructure", uid);
    while (!structure.empty() && structure.back() == '\n') structure.pop_back();
    structure = "(" + structure + ")";
    EXPECT_EQ(structure, recorded.at(name)) << name;
    std::string header = dovecot.fetch("hdr", uid);
    std::string source = dovecot.fetch("text", uid);
    ASSERT_FALSE(source.empty()) << name;
    expect_list_agrees_with_detail(name, source, header, structure);
  }
}

}  // namespace
}  // namespace qv::mime
