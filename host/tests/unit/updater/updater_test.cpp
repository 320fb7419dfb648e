// Minisign signatures against a fixed key pair (made with minisign), the
// manifest reader, version precedence, the replace step, what may replace
// the program, and channel ids.
#include <dlfcn.h>
#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/commands/updater.hpp"
#include "base/util/base64.hpp"
#include "updater/install.hpp"
#include "updater/minisign.hpp"
#include "updater/release.hpp"

namespace qv::updater {
namespace {

using Kind = MinisignError::Kind;

// These are a minisign key file and two signature files made under it for the same data. The tests
// compare only verification outcomes.
const std::string kPub = R"(untrusted comment: minisign public key BFD8B289237FC0DF
RWTfwH8jibLYvwZ1Zx96PQZOdok0eTe6RtpbRcpM6qg/6xouxJ4J0uG+
)";
// Of "package bytes", prehashed (minisign's default) and in the legacy form.
const std::string kSig = R"(untrusted comment: signature from minisign secret key
RUTfwH8jibLYv/k3EdgqYcLnn5advlhgzdmAN6+wacywB1teLPJrYwl1JsMFigyBr2ecfpKrBVjhG/DQYBLyhP/M9i/kTD8bGgw=
trusted comment: timestamp:1 file:pkg
DdnUkKlsHL+yTMIx1wlzvHbGH0r8Zt4L0/WQfuKOFHOPSlZiugfFl97wJHPzXgMGpIgGXFTSVpTpeHbALst4Cg==
)";
// The legacy form signs the data itself instead of its hash and verifies under the same key.
const std::string kLegacySig = R"(untrusted comment: signature from minisign secret key
RWTfwH8jibLYv+ckYugs23b50uPQrTfbofH9DQaNv/zCY7s4jwMHOU4DDhF0jR5Mzi3qvOLkFEbFRWH47Dn6P10cpfc9s/R+CAg=
trusted comment: timestamp:1797206517	file:pkg
bIia9IWB8Yz48bJa5xfUZhcNAdaUdMoNvfV8j1MQO+AaYcFmhmJktrGoAOWPBeKGV/qlfmk1FKNFdpFR+IrqBQ==
)";

// Runs parse_public_key, parse_signature and verify in that order, returning the Kind of the first
// failure, or nullopt when all three pass. A parse failure therefore never reaches verify: an
// empty signature stops at parse_signature with Structure.
std::optional<Kind> outcome(const std::string& pub, const std::string& sig, std::string_view data) {
  auto k = parse_public_key(pub);
  if (!k) return k.error().kind;
  auto s = parse_signature(sig);
  if (!s) return s.error().kind;
  auto r = verify(*k, *s, data);
  if (!r) return r.error().kind;
  return std::nullopt;
}

// Replaces the first occurrence only and returns s unchanged when from is absent. Replacing "RUT"
// with "R*T" puts a non-Base64 character into the signature line.
std::string replace(std::string s, std::string_view from, std::string_view to) {
  auto at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(Minisign, VerifiesAndRefusesAsTheFileSays) {
  // Takes the 56 characters after the first newline: the key line without its comment line. The
  // "key line alone" case shows the comment line is optional.
  const std::string key_line = kPub.substr(kPub.find('\n') + 1, 56);
  // A well-formed key that made neither signature. It gets through parsing, so the refusal comes
  // from verify as KeyMismatch.
  const std::string other_key = "untrusted comment: x\nRWQAAAAAAAAAAAZ1Zx96PQZOdok0eTe6RtpbRcpM6qg/6xouxJ4J0uG+\n";
  struct Case {
    const char* name;
    std::string pub, sig, data;
    std::optional<Kind> want;
  } cases[] = {
      {"prehashed", kPub, kSig, "package bytes", std::nullopt},
      {"legacy", kPub, kLegacySig, "package bytes", std::nullopt},
      {"key as Base64 of its file", base64_encode(kPub), kSig, "package bytes", std::nullopt},
      {"key line alone", key_line, kSig, "package bytes", std::nullopt},
      {"signature as Base64 of its file", kPub, base64_encode(kSig), "package bytes", std::nullopt},
      {"altered data", kPub, kSig, "package bytez", Kind::BadSignature},
      {"truncated data", kPub, kSig, "package", Kind::BadSignature},
      {"altered trusted comment", kPub, replace(kSig, "timestamp:1", "timestamp:2"), "package bytes",
       Kind::BadTrustedComment},
      {"another key", other_key, kSig, "package bytes", Kind::KeyMismatch},
      {"no signature", kPub, "", "package bytes", Kind::Structure},
      {"signature line not base64", kPub, replace(kSig, "RUT", "R*T"), "package bytes", Kind::Encoding},
  };
  // SCOPED_TRACE puts the case name on every failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.pub, c.sig, c.data), c.want);
  }
}

// The cases follow semantic-version precedence. Numeric parts compare as numbers, so 9 < 83 and 11
// > 2. A pre-release ranks below its release. Fewer pre-release identifiers rank lower, and a
// numeric identifier ranks below an alphanumeric one. Build metadata is ignored.
TEST(Release, VersionPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"0.1.84", "0.1.83", 1},
      {"0.1.83", "0.1.83", 0},
      {"0.1.9", "0.1.83", -1},
      {"1.0.0", "0.99.99", 1},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.11", "1.0.0-beta.2", 1},
      {"1.0.0+build.5", "1.0.0+build.1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare_versions(*a, *b), c.want);
    // Swapping the arguments must negate the result, which checks that the order is antisymmetric.
    EXPECT_EQ(compare_versions(*b, *a), -c.want);
  }
}

TEST(Release, ManifestForms) {
  // The package is looked up under this machine's platform_key, so the test holds wherever it
  // runs. The leading "v" of the version is dropped.
  const std::string platform = platform_key();
  auto r = parse_release(R"({"version":"v0.2.0","notes":"Fixes","pub_date":"2026-12-01T10:00:00Z",
      "platforms":{")" + platform +
                         R"(":{"url":"https://u.test/p","signature":"sig"}}})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version.text(), "0.2.0");
  EXPECT_EQ(r->notes, "Fixes");
  EXPECT_EQ(r->date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(r->url, "https://u.test/p");

  struct Case {
    std::string text;
    const char* error;
  } bad[] = {
      {"not json", "not valid JSON"},
      {R"({"version":"0.2","url":"https://u/p","signature":"s"})", "invalid version"},
      {R"({"version":"0.2.0","platforms":{"other-os":{"url":"https://u/p","signature":"s"}}})", "no package for"},
      {R"({"version":"0.2.0","url":"https://u/p"})", "no signature"},
  };
  // Only part of each error is matched, so the texts may carry more detail.
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    auto e = parse_release(c.text);
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().find(c.error), std::string::npos) << e.error();
  }
}

}  // namespace
}  // namespace qv::updater

namespace qv::updater {
namespace {

TEST(Install, NewFileGetsExecutableBitsAndAFailureLeavesNothing) {
  namespace fs = std::filesystem;
  // The pid in the folder name keeps concurrent test processes apart; remove_all clears anything
  // left from an earlier run.
  fs::path dir = fs::temp_directory_path() / ("qv-install-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto r = replace_file_atomically(dir / "fresh", "new");
  ASSERT_TRUE(r) << r.error();
  // A newly created file gets owner rwx and read plus execute for group and others, so it can be
  // started at once.
  EXPECT_EQ(fs::status(dir / "fresh").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                fs::perms::others_exec);
  // A folder that is not there: an error, and no file appears anywhere.
  auto missing = replace_file_atomically(dir / "no-such-folder" / "target", "new");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("cannot write the update"), std::string::npos) << missing.error();
  // After the failure, the folder still holds only "fresh": nothing was left beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// `program` with its loader path (PT_INTERP) replaced by `path`, padded with
// NULs to the segment's length.
std::string with_loader(std::string program, const std::string& path) {
  // Reads the ELF64 header, then each program header at e_phoff, until it finds PT_INTERP. The new
  // path must be strictly shorter than p_filesz, so at least one NUL terminator remains. The bytes
  // are replaced in place, which keeps the file size and every offset unchanged.
  Elf64_Ehdr eh;
  std::memcpy(&eh, program.data(), sizeof eh);
  for (size_t i = 0; i < eh.e_phnum; ++i) {
    Elf64_Phdr ph;
    std::memcpy(&ph, program.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    if (ph.p_type != PT_INTERP) continue;
    // Stopping here skips the return, so a path that does not fit falls through to ADD_FAILURE and
    // comes back unchanged.
    if (path.size() >= ph.p_filesz) break;
    program.replace(ph.p_offset, ph.p_filesz, path + std::string(ph.p_filesz - path.size(), '\0'));
    return program;
  }
  ADD_FAILURE() << "no PT_INTERP that " << path << " fits in";
  return program;
}

// A shared library this test runs with (libstdc++): ET_DYN, no loader.
std::string a_shared_library() {
  Dl_info info{};
  // dladdr names the file holding the code of std::terminate. On failure the result is empty, and
  // the ELF magic assertion below then fails.
  if (dladdr(reinterpret_cast<void*>(&std::terminate), &info) == 0 || !info.dli_fname) return {};
  return file_bytes(info.dli_fname);
}

// What an update may replace the program with: only a file this machine can
// start, whole, with its interpreter present. Each package goes through the
// check, then is installed over a working program: a refused one leaves it
// as it was (and nothing beside it); an accepted one runs.
TEST(Install, OnlyAProgramThisMachineCanStartReplacesTheProgram) {
  namespace fs = std::filesystem;
  // /bin/true serves as a working program; the assertions require an ELF64 file.
  const std::string program = file_bytes("/bin/true");
  ASSERT_EQ(program.substr(0, 4),
            "\x7f"
            "ELF");
  ASSERT_EQ(program[EI_CLASS], ELFCLASS64);
  const std::string library = a_shared_library();
  ASSERT_EQ(library.substr(0, 4),
            "\x7f"
            "ELF");
  struct Row {
    const char* name;
    std::string package;
    // A null refusal means the package must be accepted and installed.
    const char* refusal;  // null: installed
  } rows[] = {
      {"a whole program (a PIE)", program, nullptr},
      {"a script", "#!/bin/sh\nexit 0\n", nullptr},
      {"a script with a blank before its interpreter and an argument", "#! /bin/sh -e\nexit 0\n", nullptr},
      {"the 64-byte header of a program", program.substr(0, 64), "cut-short ELF file (its program headers)"},
      {"an ELF64 cut to 52 bytes", program.substr(0, 52), "cut-short ELF file (its header)"},
      {"a program cut after 4 KiB", program.substr(0, 4096), "cut-short ELF file (its segments)"},
      {"a program whose loader this machine lacks", with_loader(program, "/lib/ld-nowhere-x86-64.so.9"),
       "a program whose loader /lib/ld-nowhere-x86-64.so.9 is not a program on this machine"},
      {"a shared library", library, "a shared library, not a program"},
      {"a script whose interpreter is missing", "#!/opt/nowhere/bin/python9\nprint('new')\n",
       "a script whose interpreter /opt/nowhere/bin/python9 is not a program on this machine"},
      {"a script whose interpreter is no program", "#!/etc/passwd\n",
       "a script whose interpreter /etc/passwd is not a program on this machine"},
      {"#! alone", "#!", "a script that names no interpreter"},
      {"#! and blanks", "#!  \necho new\n", "a script that names no interpreter"},
  };
  fs::path dir = fs::temp_directory_path() / ("qv-runnable-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path target = dir / "quorvane";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto checked = check_runnable_here(row.package);
    if (row.refusal) {
      EXPECT_FALSE(checked) << "accepted";
      if (!checked) EXPECT_NE(checked.error().find(row.refusal), std::string::npos) << checked.error();
    } else {
      EXPECT_TRUE(checked) << checked.error();
    }
    // Each row starts from a fresh copy of /bin/true. A refused package must leave exactly those
    // bytes; an accepted one must leave exactly its own.
    fs::remove(target);
    fs::copy_file("/bin/true", target);
    auto installed = install_program(target, row.package);
    EXPECT_EQ(bool(installed), row.refusal == nullptr);
    EXPECT_EQ(file_bytes(target), row.refusal ? program : row.package);
    // Only the target remains in the folder, so install_program leaves no temporary file behind in
    // either outcome.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    // What was put in place starts.
    EXPECT_EQ(std::system(target.c_str()), 0);
  }
  fs::remove_all(dir);
}

// A string id passes through as is. A number, or an object's "id" number, becomes "__channel__:"
// plus that number. An empty string or a negative number gives no event.
TEST(UpdaterChannel, EventNames) {
  EXPECT_EQ(commands::channel_event(json::Value("updater-channel-1-2")), "updater-channel-1-2");
  EXPECT_EQ(commands::channel_event(json::Value(7)), "__channel__:7");
  EXPECT_EQ(commands::channel_event(json::Value{{"id", 3}}), "__channel__:3");
  EXPECT_EQ(commands::channel_event(json::Value("")), std::nullopt);
  EXPECT_EQ(commands::channel_event(json::Value(-1)), std::nullopt);
}

}  // namespace
}  // namespace qv::updater
