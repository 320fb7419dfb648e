// Minisign public keys and signatures (the minisign file format), verified
// with libsodium's Ed25519.
//
//   public key file:  "untrusted comment: …" / base64("Ed" ‖ key id[8] ‖ key[32])
//   signature file:   "untrusted comment: …" / base64(alg[2] ‖ key id[8] ‖ sig[64])
//                     "trusted comment: …"   / base64(global sig[64])
//
// alg "Ed" signs the file itself; "ED" signs its BLAKE2b-512 digest (what
// minisign writes by default). The global signature covers sig ‖ the trusted
// comment's text, so the trusted comment cannot be swapped.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/util/expected.hpp"

namespace qv::updater {

struct MinisignError {
  enum class Kind {
    Encoding,           // a line is not the base64 it should be
    Structure,          // lines missing, in the wrong order, or the wrong length
    Algorithm,          // not an Ed25519 key or signature
    KeyMismatch,        // signed by another key than the one built in
    BadSignature,       // the signature does not match the file
    BadTrustedComment,  // the global signature does not match
  };
  Kind kind;
  std::string detail;
  std::string text() const;
};

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// The public key as the build carries it: the key file's text, the Base64 of
// that text, or the key line alone.
Expected<MinisignPublicKey, MinisignError> parse_public_key(std::string_view text);

// The signature file's text, or the Base64 of that text.
Expected<MinisignSignature, MinisignError> parse_signature(std::string_view text);

// Checks the signature of `data` by `key`, and the trusted comment.
Expected<void, MinisignError> verify(const MinisignPublicKey& key, const MinisignSignature& sig, std::string_view data);

}  // namespace qv::updater
