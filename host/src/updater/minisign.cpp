/*
 * Reads minisign public keys and signatures and checks a signature with libsodium. Both parsers
 * first unwrap Base64 of a whole file, split it into lines, drop trailing empty lines and check
 * the line layout before decoding. verify takes a key and a signature from them, compares their
 * key ids, checks the Ed25519 signature over the data (or over its BLAKE2b hash for prehashed
 * ones), then the global signature covering the trusted comment. Failures carry a kind, which
 * MinisignError::text turns into the message shown.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "base/util/base64.hpp"

namespace qv::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// minisign caps comments at 1024 bytes; a longer line is not one of its files.
constexpr size_t kMaxLine = 8192;

Unexpected<MinisignError> fail(MinisignError::Kind k, std::string detail) {
  return unexpected(MinisignError{k, std::move(detail)});
}

// The file's lines without their "\n" or "\r\n"; one final line break is optional.
std::optional<std::vector<std::string_view>> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t pos = 0;
  // Empty text gives no lines; "a\n" gives one line, and "a\n\n" gives "a" and an empty line,
  // which the parsers drop.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Checked after the "\r" is removed; one over-long line rejects the whole file.
    if (line.size() > kMaxLine) return std::nullopt;
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Texts that are Base64 of a minisign file (what a release manifest and the
// build setting carry) are unwrapped first.
std::string unwrap(std::string_view text) {
  auto trimmed = text;
  // Trimmed only for the prefix test and the decoding; text left as it is comes back untrimmed.
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
    trimmed.remove_suffix(1);
  if (!starts_with(trimmed, kUntrusted)) {
    // A bare key line decodes to bytes starting with "Ed", not the comment, so it is returned as
    // given.
    if (auto decoded = base64_decode_strict(trimmed); decoded && starts_with(*decoded, kUntrusted)) return *decoded;
  }
  return std::string(text);
}

template <size_t N>
void copy_to(std::array<uint8_t, N>& out, std::string_view bytes) {
  // Precondition: bytes holds at least N bytes; each caller checks the decoded length first.
  std::memcpy(out.data(), bytes.data(), N);
}

Expected<MinisignPublicKey, MinisignError> key_from_line(std::string_view line) {
  auto raw = base64_decode_strict(line);
  if (!raw) return fail(MinisignError::Kind::Encoding, "the public key is not valid Base64");
  // Layout: two algorithm bytes, an 8-byte key id, then the 32-byte Ed25519 key.
  if (raw->size() != 2 + 8 + 32) return fail(MinisignError::Kind::Structure, "the public key has the wrong length");
  if (raw->substr(0, 2) != "Ed") return fail(MinisignError::Kind::Algorithm, "the public key is not an Ed25519 key");
  MinisignPublicKey k;
  copy_to(k.key_id, std::string_view(*raw).substr(2, 8));
  copy_to(k.key, std::string_view(*raw).substr(10, 32));
  return k;
}

}  // namespace

std::string MinisignError::text() const {
  switch (kind) {
    case Kind::Encoding:
    case Kind::Structure:
    case Kind::Algorithm:
      return "invalid update signature: " + detail;
    case Kind::KeyMismatch:
      return "the update is signed with another key than this build trusts";
    case Kind::BadSignature:
      return "the update's signature does not match its contents";
    case Kind::BadTrustedComment:
      return "the update signature's trusted comment has been altered";
  }
  // Reached only for a kind outside the listed ones; the listed kinds other than the first three
  // ignore detail.
  return detail;
}

Expected<MinisignPublicKey, MinisignError> parse_public_key(std::string_view text) {
  std::string file = unwrap(text);
  auto lines = split_lines(file);
  if (!lines) return fail(MinisignError::Kind::Structure, "a line of the public key is too long");
  std::vector<std::string_view> ls = *lines;
  while (!ls.empty() && ls.back().empty()) ls.pop_back();
  // One line is a bare key; two lines need the untrusted comment first.
  if (ls.size() == 1) return key_from_line(ls[0]);
  if (ls.size() != 2 || !starts_with(ls[0], kUntrusted))
    return fail(MinisignError::Kind::Structure, "the public key file has the wrong lines");
  return key_from_line(ls[1]);
}

Expected<MinisignSignature, MinisignError> parse_signature(std::string_view text) {
  std::string file = unwrap(text);
  auto lines = split_lines(file);
  if (!lines) return fail(MinisignError::Kind::Structure, "a line of the signature is too long");
  std::vector<std::string_view> ls = *lines;
  while (!ls.empty() && ls.back().empty()) ls.pop_back();
  // Untrusted comment, signature, trusted comment and global signature, in that order.
  if (ls.size() != 4) return fail(MinisignError::Kind::Structure, "the signature file has the wrong number of lines");
  if (!starts_with(ls[0], kUntrusted))
    return fail(MinisignError::Kind::Structure, "the signature does not start with an untrusted comment");
  if (!starts_with(ls[2], kTrusted))
    return fail(MinisignError::Kind::Structure, "the signature has no trusted comment");

  auto sig = base64_decode_strict(ls[1]);
  if (!sig) return fail(MinisignError::Kind::Encoding, "the signature line is not valid Base64");
  // Two algorithm bytes, an 8-byte key id and a 64-byte Ed25519 signature: 74 bytes.
  if (sig->size() != 2 + 8 + 64) return fail(MinisignError::Kind::Structure, "the signature line has the wrong length");
  MinisignSignature s;
  std::string_view alg = std::string_view(*sig).substr(0, 2);
  // "ED" marks a signature over the BLAKE2b hash of the data, "Ed" one over the data itself.
  if (alg == "ED") {
    s.prehashed = true;
  } else if (alg != "Ed") {
    return fail(MinisignError::Kind::Algorithm, "unknown signature algorithm");
  }
  copy_to(s.key_id, std::string_view(*sig).substr(2, 8));
  copy_to(s.signature, std::string_view(*sig).substr(10, 64));
  // Kept without its prefix, which is the form the global message in verify appends.
  s.trusted_comment = std::string(ls[2].substr(kTrusted.size()));

  auto global = base64_decode_strict(ls[3]);
  if (!global) return fail(MinisignError::Kind::Encoding, "the global signature is not valid Base64");
  if (global->size() != 64) return fail(MinisignError::Kind::Structure, "the global signature has the wrong length");
  copy_to(s.global_signature, *global);
  return s;
}

Expected<void, MinisignError> verify(const MinisignPublicKey& key, const MinisignSignature& sig,
                                     std::string_view data) {
  // sodium_init returns 0 or 1 on success and a negative value on failure.
  if (sodium_init() < 0) return fail(MinisignError::Kind::BadSignature, "libsodium could not start");
  // Key ids are compared before any cryptography, so a signature by another key reports
  // KeyMismatch rather than BadSignature.
  if (key.key_id != sig.key_id) return fail(MinisignError::Kind::KeyMismatch, "");

  int rc;
  if (sig.prehashed) {
    // crypto_generichash_BYTES_MAX is 64, giving the 512-bit BLAKE2b digest that the prehashed
    // form signs.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), key.key.data());
  }
  if (rc != 0) return fail(MinisignError::Kind::BadSignature, "");

  // The global message is the 64 signature bytes followed by the trusted comment, so an altered
  // comment fails here even when the data's signature held.
  std::string global_message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  global_message += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0)
    return fail(MinisignError::Kind::BadTrustedComment, "");
  return {};
}

}  // namespace qv::updater
