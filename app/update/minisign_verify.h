// Verification of minisign signatures (Ed25519 through libsodium).
//
// Public key: base64 of "Ed" + 8-byte key id + 32-byte Ed25519 key, alone ("RW...") or as a .pub
// file whose "untrusted comment:" line precedes it. Signature file: an "untrusted comment:" line,
// base64 of an algorithm ("ED": the signature is over the BLAKE2b-512 hash of the file; legacy
// "Ed": over the file itself) + 8-byte key id + 64-byte signature, a "trusted comment:" line, and
// base64 of the 64-byte global signature over (signature bytes || trusted comment text).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vyrnak::app {

struct MinisignPublicKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed"
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<unsigned char, 64> global_signature{};
};

// A parse result: the value, or the reason why there is none.
template <typename T>
struct Parsed {
  std::optional<T> value;
  std::string reason;
};

// The outcome of a verification: ok, or the reason why not (one sentence, shown to the user).
struct Verification {
  bool ok = false;
  std::string reason;
};

// Largest file that a legacy ("Ed") signature may cover: that form needs the whole file in memory.
inline constexpr std::uintmax_t MINISIGN_LEGACY_MAX_BYTES = 256ull * 1024 * 1024;

Parsed<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
Parsed<MinisignSignature> parse_minisign_signature(std::string_view text);

// Whether the trusted comment holds the whitespace-separated token "version:" + version_text.
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version_text);

// Checks the file against the signature text and the public key text: known algorithm, same key
// id, valid signature of the file, valid global signature, and the trusted comment naming the
// version. The file is read in chunks for the prehashed form.
Verification verify_minisign_file(const std::filesystem::path& file,
                                  std::string_view signature_text, std::string_view public_key_text,
                                  std::string_view version_text);

}  // namespace vyrnak::app
