/*
 * Parses minisign public keys and signatures from text and checks a file on disk against them.
 * verify_minisign_file drives the work: it parses the key and the signature, compares their key
 * ids, checks the signature of the file, then the global signature over the trusted comment, and
 * last the version named in that comment. The version check comes last because the comment means
 * something only once the global signature holds. The two file verifiers return an empty optional
 * when the file cannot be read, which keeps a read failure apart from a signature that does not
 * match.
 */
#include "minisign_verify.h"

#include <sodium.h>

#include "printable.h"

#include <fstream>
#include <vector>

namespace vyrnak::app {
namespace {

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// Two algorithm letters, the key id and the key: 2 + 8 + 32 = 42 bytes.
constexpr std::size_t KEY_BLOB_SIZE = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
// Laid out like the key blob, with the signature last: 2 + 8 + 64 = 74 bytes.
constexpr std::size_t SIG_BLOB_SIZE = 2 + 8 + crypto_sign_BYTES;
constexpr std::size_t CHUNK_BYTES = 64 * 1024;

// The header gives its arrays the sizes 32 and 64 as plain numbers, while the blobs copied into
// them are sized by libsodium's constants. A difference must stop the build, or the copies would
// overrun the arrays.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64);

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Lines split at LF, each without a trailing CR.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // With <= a text that ends in LF yields one more empty line, which the trimming loop below drops
  // again. For "a\nb" (size 3) start takes the values 0 and 2, and then 4 ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  while (!lines.empty() && trim_blanks(lines.back()).empty()) lines.pop_back();
  return lines;
}

// Decodes standard base64 (with padding) of exactly `expected` bytes.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view b64,
                                                        std::size_t expected) {
  // The spare bytes let a slightly longer text decode, to be refused by the length comparison; a
  // much longer one makes the decoder itself fail.
  std::vector<unsigned char> bin(expected + 3);
  std::size_t bin_len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bin.data(), bin.size(), b64.data(), b64.size(), nullptr, &bin_len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  // Without a set of characters to ignore, the decoder stops at the first one it cannot use and
  // reports where. Success alone therefore does not mean that the whole text was consumed.
  if (end != b64.data() + b64.size() || bin_len != expected) return std::nullopt;
  // The parsers copy up to the blob's end, so the spare bytes must go.
  bin.resize(bin_len);
  return bin;
}

// The key id the way minisign prints it: upper-case hex of the bytes from last to first.
std::string key_id_text(const std::array<unsigned char, 8>& id) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  // The test compares before it decrements, so the body sees 7 down to 0 and the unsigned index
  // does not wrap inside the loop.
  for (std::size_t i = id.size(); i-- > 0;) {
    out += HEX[id[i] >> 4];
    out += HEX[id[i] & 0xF];
  }
  return out;
}

// Verifies a detached signature over the BLAKE2b-512 hash of the file, read in chunks.
std::optional<bool> verify_prehashed(const std::filesystem::path& file,
                                     const MinisignSignature& sig, const MinisignPublicKey& key) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  crypto_generichash_state state;
  // No key and the maximum output length of 64 bytes give plain BLAKE2b-512.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> chunk(CHUNK_BYTES);
  // The last read usually falls short and sets the fail state, yet its bytes count: 100,000 bytes
  // arrive as 65,536 and then 34,464.
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::streamsize got = in.gcount();
    if (got > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                                static_cast<unsigned long long>(got));
  }
  // An I/O error ends the loop just as the end of the file does; without this test the hash of a
  // partial file would be compared.
  if (in.bad()) return std::nullopt;
  unsigned char hash[crypto_generichash_BYTES_MAX];
  crypto_generichash_final(&state, hash, sizeof hash);
  return crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data()) == 0;
}

// The legacy form signs the file itself, so the whole file is read (up to a limit).
std::optional<bool> verify_legacy(const std::filesystem::path& file, const MinisignSignature& sig,
                                  const MinisignPublicKey& key, std::string& reason) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;
  // Tested before the buffer is allocated. The result is false with a reason, not an empty
  // optional, so the caller shows this text instead of a read error.
  if (size > MINISIGN_LEGACY_MAX_BYTES) {
    reason =
        "The file is too large for a legacy signature; it must be signed in the prehashed form.";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> content(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
  // The size was taken before the file was opened: fewer bytes mean that it shrank, a byte beyond
  // them that it grew.
  if (static_cast<std::uintmax_t>(in.gcount()) != size ||
      in.peek() != std::char_traits<char>::eof())
    return std::nullopt;  // changed while being read
  return crypto_sign_verify_detached(sig.signature.data(), content.data(), content.size(),
                                     key.key.data()) == 0;
}

}  // namespace

Parsed<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  std::string_view key_line;
  int key_lines = 0;
  for (std::string_view line : split_lines(text)) {
    line = trim_blanks(line);
    // The prefix lacks its final blank because the line is already trimmed; an empty comment would
    // not match UNTRUSTED_PREFIX any more.
    if (line.empty() || line.starts_with("untrusted comment:")) continue;
    key_line = line;
    ++key_lines;
  }
  if (key_lines == 0) return {std::nullopt, "no public key is given"};
  if (key_lines > 1) return {std::nullopt, "more than one key line is given"};
  const auto blob = decode_base64(key_line, KEY_BLOB_SIZE);
  if (!blob) return {std::nullopt, "the key is not base64 of a 42-byte minisign public key"};
  if ((*blob)[0] != 'E' || (*blob)[1] != 'd')
    return {std::nullopt, "the key is not an Ed25519 minisign key"};
  MinisignPublicKey key;
  // Bytes 0 and 1 are the algorithm, 2 to 9 the key id, and 10 to 41 the key.
  std::copy(blob->begin() + 2, blob->begin() + 10, key.key_id.begin());
  std::copy(blob->begin() + 10, blob->end(), key.key.begin());
  return {key, {}};
}

Parsed<MinisignSignature> parse_minisign_signature(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  // Once both counts are ruled out, lines[0] to lines[3] exist and can be indexed.
  if (lines.size() < 4) return {std::nullopt, "the signature file is incomplete"};
  if (lines.size() > 4) return {std::nullopt, "the signature file has unexpected extra lines"};
  if (!lines[0].starts_with(UNTRUSTED_PREFIX))
    return {std::nullopt, "the first line is not an untrusted comment"};
  const auto blob = decode_base64(trim_blanks(lines[1]), SIG_BLOB_SIZE);
  if (!blob) return {std::nullopt, "the signature line is not base64 of a 74-byte signature"};
  MinisignSignature sig;
  if ((*blob)[0] == 'E' && (*blob)[1] == 'D') {
    sig.prehashed = true;
  } else if ((*blob)[0] == 'E' && (*blob)[1] == 'd') {
    sig.prehashed = false;
  } else {
    return {std::nullopt, "the signature algorithm is unknown"};
  }
  std::copy(blob->begin() + 2, blob->begin() + 10, sig.key_id.begin());
  std::copy(blob->begin() + 10, blob->end(), sig.signature.begin());
  if (!lines[2].starts_with(TRUSTED_PREFIX))
    return {std::nullopt, "the third line is not a trusted comment"};
  // Kept untrimmed, since the global signature covers these exact bytes; dropping a trailing blank
  // would make that check fail.
  sig.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  const auto global = decode_base64(trim_blanks(lines[3]), crypto_sign_BYTES);
  if (!global) return {std::nullopt, "the global signature line is not base64 of 64 bytes"};
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return {sig, {}};
}

bool trusted_comment_names_version(std::string_view trusted_comment,
                                   std::string_view version_text) {
  const std::string wanted = "version:" + std::string(version_text);
  std::size_t i = 0;
  while (i < trusted_comment.size()) {
    while (i < trusted_comment.size() && is_blank(trusted_comment[i])) ++i;
    std::size_t end = i;
    while (end < trusted_comment.size() && !is_blank(trusted_comment[end])) ++end;
    // Whole tokens are compared, so "version:1.2" is not found in "version:1.2.3". The token is
    // empty only when trailing blanks ended the text.
    if (end > i && trusted_comment.substr(i, end - i) == wanted) return true;
    i = end;
  }
  return false;
}

Verification verify_minisign_file(const std::filesystem::path& file,
                                  std::string_view signature_text, std::string_view public_key_text,
                                  std::string_view version_text) {
  // A repeated call returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) return {false, "The signature library could not be initialised."};
  if (trim_blanks(public_key_text).empty()) return {false, "No update public key is configured."};
  const auto key = parse_minisign_public_key(public_key_text);
  if (!key.value) return {false, "The update public key is not valid: " + key.reason + "."};
  const auto sig = parse_minisign_signature(signature_text);
  if (!sig.value) return {false, "The signature is malformed: " + sig.reason + "."};
  // The id only labels the key and proves nothing; comparing it first gives a clearer message than
  // a failed signature check would.
  if (sig.value->key_id != key.value->key_id)
    return {false, "The signature was made with another key (key id " +
                       key_id_text(sig.value->key_id) + ", expected " +
                       key_id_text(key.value->key_id) + ")."};

  std::string reason;
  const std::optional<bool> file_ok = sig.value->prehashed
                                          ? verify_prehashed(file, *sig.value, *key.value)
                                          : verify_legacy(file, *sig.value, *key.value, reason);
  // An empty result must be handled before the value is read below.
  if (!file_ok) return {false, "The downloaded file could not be read."};
  if (!*file_ok)
    return {false, reason.empty() ? "The signature does not match the downloaded file." : reason};

  // Putting the signature bytes before the comment ties the two together: a comment taken from
  // another signature fails here.
  std::vector<unsigned char> global_message(sig.value->signature.begin(),
                                            sig.value->signature.end());
  global_message.insert(global_message.end(), sig.value->trusted_comment.begin(),
                        sig.value->trusted_comment.end());
  if (crypto_sign_verify_detached(sig.value->global_signature.data(), global_message.data(),
                                  global_message.size(), key.value->key.data()) != 0)
    return {false, "The trusted comment of the signature does not match its global signature."};

  // Refuses a file that is properly signed but belongs to another release than the one asked for.
  if (!trusted_comment_names_version(sig.value->trusted_comment, version_text))
    return {false, "The signature is for another version (trusted comment \"" +
                       printable_capped(sig.value->trusted_comment) +
                       "\", expected version:" + printable_capped(version_text) + ")."};
  return {true, {}};
}

}  // namespace vyrnak::app
