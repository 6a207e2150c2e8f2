// minisign keys and signatures: random texts and files, and valid signatures (made with the
// minisign tool, key in corpus/minisign-key) with bytes changed. Nothing may verify unless every
// signed byte is the one that was signed.
//
// Input: a mode byte, taken modulo 3, then
//   0: free form, version RS public key RS signature RS file (RS = 0x1e);
//   1, 2: the prehashed or the legacy valid signature, then edits of 3 bytes each
//         (part, offset, xor), see apply_edit.
#include <sodium.h>

#include <array>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "update/minisign_verify.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string to_base64(const Bytes& bin) {
  std::string out(sodium_base64_ENCODED_LEN(bin.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bin.data(), bin.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Bytes from_base64(std::string_view text) {
  Bytes bin(text.size());
  std::size_t length = 0;
  if (sodium_base642bin(bin.data(), bin.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    std::abort();
  bin.resize(length);
  return bin;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A signature file taken apart, and put together again in the tool's own layout.
struct SignatureParts {
  std::string untrusted;  // after "untrusted comment: "
  Bytes blob;             // algorithm, key id, signature: 74 bytes
  std::string trusted;    // after "trusted comment: "
  Bytes global;           // 64 bytes

  static SignatureParts from_text(const std::string& text) {
    const auto lines = lines_of(text);
    if (lines.size() != 4) std::abort();
    return {lines[0].substr(19), from_base64(lines[1]), lines[2].substr(17), from_base64(lines[3])};
  }
  // A line ending in a carriage return is read as one with a CRLF ending, so a trusted comment
  // that itself ends in one is written with a CRLF ending to come back whole.
  std::string to_text() const {
    return "untrusted comment: " + untrusted + "\n" + to_base64(blob) +
           "\ntrusted comment: " + trusted + (trusted.ends_with('\r') ? "\r\n" : "\n") +
           to_base64(global) + "\n";
  }
};

struct KeyParts {
  Bytes blob;  // "Ed", key id, key: 42 bytes
  std::string to_text() const {
    return "untrusted comment: minisign public key\n" + to_base64(blob) + "\n";
  }
};

struct Seed {
  KeyParts key;
  SignatureParts prehashed;
  SignatureParts legacy;
  std::string file;
};

const Seed& seed() {
  static const Seed s = [] {
    if (sodium_init() < 0) std::abort();
    const fs::path dir = VYRNAK_FUZZ_MINISIGN_KEYS;
    Seed seed;
    const auto key_lines = lines_of(vyrnak::fuzz::read_file(dir / "key.pub"));
    if (key_lines.size() != 2) std::abort();
    seed.key.blob = from_base64(key_lines[1]);
    seed.prehashed = SignatureParts::from_text(vyrnak::fuzz::read_file(dir / "prehashed.minisig"));
    seed.legacy = SignatureParts::from_text(vyrnak::fuzz::read_file(dir / "legacy.minisig"));
    seed.file = vyrnak::fuzz::read_file(dir / "installer.exe");
    if (seed.key.blob.size() != 42 || seed.prehashed.blob.size() != 74 ||
        seed.legacy.blob.size() != 74 || seed.file.empty())
      std::abort();
    return seed;
  }();
  return s;
}

const fs::path& file_path() {
  static const fs::path path = vyrnak::fuzz::scratch_dir("minisign") / "installer.exe";
  return path;
}

vyrnak::app::Verification verify(std::string_view file, std::string_view signature,
                                 std::string_view key, std::string_view version) {
  vyrnak::fuzz::write_file(file_path(), file);
  return vyrnak::app::verify_minisign_file(file_path(), signature, key, version);
}

template <std::size_t N>
Bytes bytes_of(const std::array<unsigned char, N>& a) {
  return Bytes(a.begin(), a.end());
}

// What parses comes back the same from its canonical text.
void check_round_trips(std::string_view key_text, std::string_view signature_text) {
  using vyrnak::app::parse_minisign_public_key;
  using vyrnak::app::parse_minisign_signature;
  const auto key = parse_minisign_public_key(key_text);
  FUZZ_CHECK(key.value.has_value() == key.reason.empty());
  if (key.value) {
    Bytes blob = bytes_of("Ed");
    for (unsigned char b : key.value->key_id) blob.push_back(b);
    for (unsigned char b : key.value->key) blob.push_back(b);
    const auto again = parse_minisign_public_key(KeyParts{blob}.to_text());
    FUZZ_CHECK(again.value && again.value->key_id == key.value->key_id &&
               again.value->key == key.value->key);
  }
  const auto sig = parse_minisign_signature(signature_text);
  FUZZ_CHECK(sig.value.has_value() == sig.reason.empty());
  if (sig.value) {
    FUZZ_CHECK(sig.value->trusted_comment.find('\n') == std::string::npos);
    SignatureParts parts;
    parts.untrusted = "x";
    parts.blob = bytes_of(sig.value->prehashed ? "ED" : "Ed");
    for (unsigned char b : sig.value->key_id) parts.blob.push_back(b);
    for (unsigned char b : sig.value->signature) parts.blob.push_back(b);
    parts.trusted = sig.value->trusted_comment;
    parts.global = bytes_of(sig.value->global_signature);
    const auto again = parse_minisign_signature(parts.to_text());
    FUZZ_CHECK(again.value && again.value->prehashed == sig.value->prehashed &&
               again.value->key_id == sig.value->key_id &&
               again.value->signature == sig.value->signature &&
               again.value->trusted_comment == sig.value->trusted_comment &&
               again.value->global_signature == sig.value->global_signature);
  }
}

// Whether a parsed signature is exactly one that the minisign tool made.
bool is_seed_signature(const vyrnak::app::MinisignSignature& sig, const SignatureParts& made) {
  Bytes blob = bytes_of(sig.prehashed ? "ED" : "Ed");
  for (unsigned char b : sig.key_id) blob.push_back(b);
  for (unsigned char b : sig.signature) blob.push_back(b);
  // The key id is not signed; everything else is.
  return Bytes(blob.begin(), blob.begin() + 2) == Bytes(made.blob.begin(), made.blob.begin() + 2) &&
         Bytes(blob.begin() + 10, blob.end()) == Bytes(made.blob.begin() + 10, made.blob.end()) &&
         sig.trusted_comment == made.trusted && bytes_of(sig.global_signature) == made.global;
}

void free_form(std::string_view input) {
  const auto fields = vyrnak::fuzz::split_fields(input, '\x1e', 4);
  const std::string_view version = fields[0], key = fields[1], signature = fields[2],
                         file = fields[3];
  check_round_trips(key, signature);
  const auto result = verify(file, signature, key, version);
  FUZZ_CHECK(result.ok == result.reason.empty());
  if (!result.ok) return;
  // Only the signer's signatures of the signed file verify.
  const auto k = vyrnak::app::parse_minisign_public_key(key);
  const auto s = vyrnak::app::parse_minisign_signature(signature);
  FUZZ_CHECK(k.value && s.value);
  FUZZ_CHECK(bytes_of(k.value->key) == Bytes(seed().key.blob.begin() + 10, seed().key.blob.end()));
  FUZZ_CHECK(k.value->key_id == s.value->key_id);
  FUZZ_CHECK(is_seed_signature(*s.value, seed().prehashed) ||
             is_seed_signature(*s.value, seed().legacy));
  FUZZ_CHECK(file == seed().file);
  FUZZ_CHECK(vyrnak::app::trusted_comment_names_version(s.value->trusted_comment, version));
}

// Applies one edit: part 0 the signature blob, 1 the global signature, 2 the trusted comment,
// 3 the file, 4 the key blob, 5 a byte appended to the file, 6 the file cut at offset,
// 7 the untrusted comment (not signed).
void apply_edit(unsigned part, unsigned offset, unsigned char x, SignatureParts& sig, KeyParts& key,
                std::string& file) {
  const auto flip = [&](auto& container) {
    if (!container.empty()) container[offset % container.size()] ^= x;
  };
  switch (part % 8) {
    case 0: flip(sig.blob); break;
    case 1: flip(sig.global); break;
    case 2: flip(sig.trusted); break;
    case 3: flip(file); break;
    case 4: flip(key.blob); break;
    case 5: file.push_back(static_cast<char>(x)); break;
    case 6: file.resize(std::min<std::size_t>(file.size(), offset)); break;
    case 7: flip(sig.untrusted); break;
  }
}

void mutation_form(bool legacy, std::string_view edits) {
  const SignatureParts& made = legacy ? seed().legacy : seed().prehashed;
  SignatureParts sig = made;
  KeyParts key = seed().key;
  std::string file = seed().file;
  for (std::size_t i = 0; i + 3 <= edits.size() && i < 3 * 16; i += 3)
    apply_edit(static_cast<unsigned char>(edits[i]), static_cast<unsigned char>(edits[i + 1]),
               static_cast<unsigned char>(edits[i + 2]), sig, key, file);

  const Bytes& key0 = seed().key.blob;
  const bool signed_bytes_unchanged =
      Bytes(sig.blob.begin(), sig.blob.begin() + 2) ==
          Bytes(made.blob.begin(), made.blob.begin() + 2) &&
      Bytes(sig.blob.begin() + 10, sig.blob.end()) ==
          Bytes(made.blob.begin() + 10, made.blob.end()) &&
      sig.global == made.global && sig.trusted == made.trusted && file == seed().file &&
      Bytes(key.blob.begin(), key.blob.begin() + 2) == Bytes(key0.begin(), key0.begin() + 2) &&
      Bytes(key.blob.begin() + 10, key.blob.end()) == Bytes(key0.begin() + 10, key0.end());
  const bool same_key_id = Bytes(sig.blob.begin() + 2, sig.blob.begin() + 10) ==
                           Bytes(key.blob.begin() + 2, key.blob.begin() + 10);
  const bool layout_kept = sig.untrusted.find('\n') == std::string::npos;

  const std::string signature_text = sig.to_text();
  const std::string key_text = key.to_text();
  check_round_trips(key_text, signature_text);
  const auto result = verify(file, signature_text, key_text, "6.2.0");
  // Verifies exactly when nothing signed changed; never otherwise.
  FUZZ_CHECK(result.ok == (signed_bytes_unchanged && same_key_id && layout_kept));
  FUZZ_CHECK(result.ok == result.reason.empty());
  if (result.ok) {
    FUZZ_CHECK(!verify(file, signature_text, key_text, "6.2.1").ok);
    FUZZ_CHECK(!verify(file, signature_text, seed().key.to_text() + "\n" + key_text, "6.2.0").ok);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  seed();
  if (size == 0) return 0;
  const std::string_view input = vyrnak::fuzz::as_text(data, size);
  switch (data[0] % 3) {
    case 0: free_form(input.substr(1)); break;
    case 1: mutation_form(false, input.substr(1)); break;
    case 2: mutation_form(true, input.substr(1)); break;
  }
  return 0;
}
