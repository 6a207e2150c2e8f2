/*
 * Checks how minisign public keys and signature files are parsed and how a downloaded file is
 * verified against them. The parser tests use made-up key and signature bytes, since only the
 * layout matters there, and expect either the parsed parts or a reason for the refusal. The
 * verification tests use real keys and signatures, made once for the whole suite and shared by its
 * tests, and then spoil one input at a time. A file passes only if its signature, the signed
 * trusted comment and the version named in that comment all fit.
 */
#include "update/minisign_verify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <QTemporaryDir>

#include <memory>

#include "update_test_support.h"

namespace vyrnak::app {
namespace {

namespace fs = std::filesystem;
using test::MinisignKeys;
using test::read_bytes;
using test::write_bytes;
using ::testing::HasSubstr;

std::string base64(const std::string& bytes) {
  // The length macro counts the terminating NUL, which sodium_bin2base64 writes too. For 42 bytes
  // the buffer has 57 characters, and the text left after the NUL is cut off has 56.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// These constants are initialised in the order they are written, and the later ones are built from
// the earlier ones, so KEY_ID and KEY_BYTES have to stay on top.
const std::string KEY_ID = "\x01\x02\x03\x04\x05\x06\x07\x08";
const std::string KEY_BYTES(32, 'k');
// Two letters for the algorithm, 8 bytes of key id and 32 bytes of key make the 42 bytes that the
// parser expects.
const std::string GOOD_KEY = base64("Ed" + KEY_ID + KEY_BYTES);
// Here the 2 + 8 bytes are followed by a 64-byte signature, 74 bytes in all. The capital D marks a
// signature over the hash of the file; "Ed" is the older form over the file itself.
const std::string SIG_LINE = base64("ED" + KEY_ID + std::string(64, 's'));
const std::string GLOBAL_LINE = base64(std::string(64, 'g'));

struct KeyCase {
  const char* what;
  std::string text;
  const char* reason;  // empty: parses
  // GoogleTest finds this function by argument type and prints the row's name with it instead of a
  // dump of the struct's bytes.
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }
};

class PublicKeyParse : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PublicKeyParse, AcceptsTheKeyLineOrSaysWhy) {
  const KeyCase& c = GetParam();
  const auto parsed = parse_minisign_public_key(c.text);
  if (std::string(c.reason).empty()) {
    // Fatal on purpose, because the next lines dereference the value.
    ASSERT_TRUE(parsed.value) << parsed.reason;
    EXPECT_EQ(std::string(parsed.value->key_id.begin(), parsed.value->key_id.end()), KEY_ID);
    EXPECT_EQ(std::string(parsed.value->key.begin(), parsed.value->key.end()), KEY_BYTES);
  } else {
    EXPECT_FALSE(parsed.value);
    EXPECT_THAT(parsed.reason, HasSubstr(c.reason));
  }
}

// A key may stand alone or below its comment line, with either kind of line end. The rows for
// wrong lengths hold valid base64 of 10 and 43 bytes, so it is the decoded size that is refused.
// The row for the unknown algorithm has the right size and differs only in its first two letters.
INSTANTIATE_TEST_SUITE_P(
    Table, PublicKeyParse,
    ::testing::Values(
        KeyCase{"bare key", GOOD_KEY, ""},
        KeyCase{"key with blanks around", "  " + GOOD_KEY + " \n", ""},
        KeyCase{"pub file", "untrusted comment: minisign public key 0807\n" + GOOD_KEY + "\n", ""},
        KeyCase{"pub file with CR LF", "untrusted comment: x\r\n" + GOOD_KEY + "\r\n", ""},
        KeyCase{"empty", "", "no public key"},
        KeyCase{"comment only", "untrusted comment: x\n", "no public key"},
        KeyCase{"two keys", GOOD_KEY + "\n" + GOOD_KEY, "more than one"},
        KeyCase{"not base64", "RW!!notbase64!!", "not base64"},
        KeyCase{"too short", base64("Ed" + KEY_ID), "not base64 of a 42-byte"},
        KeyCase{"too long", base64("Ed" + KEY_ID + KEY_BYTES + "x"), "not base64 of a 42-byte"},
        KeyCase{"unknown algorithm", base64("Xy" + KEY_ID + KEY_BYTES), "not an Ed25519"}),
    [](const auto& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "bare key" becomes
      // "bare_key". Two rows must not end up with the same name after this.
      for (char ch : std::string(info.param.what)) name += std::isalnum(ch) ? ch : '_';
      return name;
    });

struct SignatureCase {
  const char* what;
  std::string text;
  const char* reason;  // empty: parses
  friend void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.what; }
};

class SignatureParse : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureParse, AcceptsTheFourLinesOrSaysWhy) {
  const SignatureCase& c = GetParam();
  const auto parsed = parse_minisign_signature(c.text);
  if (std::string(c.reason).empty()) {
    ASSERT_TRUE(parsed.value) << parsed.reason;
    // The comment is expected without its "trusted comment: " prefix and without a line end, also
    // in the row whose lines end in CR LF.
    EXPECT_EQ(parsed.value->trusted_comment, "version:6.2.0 file:x");
  } else {
    EXPECT_FALSE(parsed.value);
    EXPECT_THAT(parsed.reason, HasSubstr(c.reason));
  }
}

// Both comment lines bring their own line end, while SIG_LINE and GLOBAL_LINE do not, which is why
// the rows add "\n" only after those two.
const std::string UNTRUSTED = "untrusted comment: signature from minisign secret key\n";
const std::string TRUSTED = "trusted comment: version:6.2.0 file:x\n";

// The four lines come in a fixed order: untrusted comment, signature, trusted comment, global
// signature. The shortened texts are cut at multiples of four characters, so they are still
// well-formed base64 and fail by length: 40 characters give 30 bytes instead of 74, and 20 give 15
// instead of 64.
INSTANTIATE_TEST_SUITE_P(
    Table, SignatureParse,
    ::testing::Values(
        SignatureCase{"well formed", UNTRUSTED + SIG_LINE + "\n" + TRUSTED + GLOBAL_LINE + "\n",
                      ""},
        SignatureCase{"CR LF lines",
                      "untrusted comment: x\r\n" + SIG_LINE + "\r\n" +
                          "trusted comment: version:6.2.0 file:x\r\n" + GLOBAL_LINE + "\r\n",
                      ""},
        SignatureCase{"empty", "", "incomplete"},
        SignatureCase{"truncated after the trusted comment", UNTRUSTED + SIG_LINE + "\n" + TRUSTED,
                      "incomplete"},
        SignatureCase{"extra line",
                      UNTRUSTED + SIG_LINE + "\n" + TRUSTED + GLOBAL_LINE + "\nmore\n",
                      "extra lines"},
        SignatureCase{"no untrusted comment",
                      "comment: x\n" + SIG_LINE + "\n" + TRUSTED + GLOBAL_LINE, "untrusted"},
        SignatureCase{"signature not base64", UNTRUSTED + "R@@@\n" + TRUSTED + GLOBAL_LINE,
                      "74-byte"},
        SignatureCase{"signature cut short",
                      UNTRUSTED + SIG_LINE.substr(0, 40) + "\n" + TRUSTED + GLOBAL_LINE, "74-byte"},
        SignatureCase{
            "unknown algorithm",
            UNTRUSTED + base64("EX" + KEY_ID + std::string(64, 's')) + "\n" + TRUSTED + GLOBAL_LINE,
            "algorithm is unknown"},
        SignatureCase{"no trusted comment",
                      UNTRUSTED + SIG_LINE + "\ncomment: version:6.2.0\n" + GLOBAL_LINE,
                      "trusted comment"},
        SignatureCase{"global signature cut short",
                      UNTRUSTED + SIG_LINE + "\n" + TRUSTED + GLOBAL_LINE.substr(0, 20),
                      "global signature"}),
    [](const auto& info) {
      std::string name;
      for (char ch : std::string(info.param.what)) name += std::isalnum(ch) ? ch : '_';
      return name;
    });

TEST(TrustedCommentVersion, MatchesOnlyTheWholeToken) {
  struct Row {
    const char* comment;
    const char* version;
    bool expected;
  };
  const Row rows[] = {
      {"version:6.2.0", "6.2.0", true},
      {"timestamp:1700000000\tfile:a.exe version:6.2.0", "6.2.0", true},
      {"version:6.2.0 ", "6.2.0", true},
      {"version:6.2.0.1", "6.2.0", false},
      {"version:6.1.0", "6.2.0", false},
      {"xversion:6.2.0", "6.2.0", false},
      {"version: 6.2.0", "6.2.0", false},
      {"", "6.2.0", false},
      {"version:7", "7", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(trusted_comment_names_version(row.comment, row.version), row.expected)
        << row.comment << " / " << row.version;
}

// Real keys and signatures from the minisign tool, made once for all the rows below.
class MinisignVerify : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The directory has to come first, as the keys,
  // files and signatures are all made inside it.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(dir_->isValid());
    const fs::path root = dir_->path().toStdString();
    keys_ = test::make_minisign_keys(root, "right");
    other_keys_ = test::make_minisign_keys(root, "other");
    file_ = root / "Vyrnak_Translator_Setup_6.2.0.exe";
    // Larger than one read chunk so that the hash really streams.
    std::string content(200 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, a prime, so blocks of a power-of-two size never line up
    // with it. Neighbouring blocks differ, and one that is skipped or read twice changes the hash.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    write_bytes(file_, content);
    other_file_ = root / "other.exe";
    write_bytes(other_file_, "another file");
    good_sig_ = test::minisign_sign(keys_, file_, "timestamp:1 file:setup.exe version:6.2.0");
  }
  // Destroying the QTemporaryDir removes the directory with its keys and files, so path() must not
  // be used after this.
  static void TearDownTestSuite() { dir_.reset(); }

  static fs::path path(const std::string& name) {
    return fs::path(dir_->path().toStdString()) / name;
  }

  // Static because each test gets a fixture object of its own while this data is made only once.
  // Tests must leave it unchanged: they alter copies of the signature and write new files under
  // other names.
  static inline std::unique_ptr<QTemporaryDir> dir_;
  static inline MinisignKeys keys_, other_keys_;
  static inline fs::path file_, other_file_;
  static inline std::string good_sig_;
};

TEST_F(MinisignVerify, ValidPrehashedSignature) {
  const Verification v = verify_minisign_file(file_, good_sig_, keys_.public_key, "6.2.0");
  EXPECT_TRUE(v.ok) << v.reason;
}

TEST_F(MinisignVerify, PublicKeyFileTextIsAccepted) {
  const Verification v =
      verify_minisign_file(file_, good_sig_, read_bytes(keys_.public_file), "6.2.0");
  EXPECT_TRUE(v.ok) << v.reason;
}

TEST_F(MinisignVerify, ValidLegacySignature) {
  const std::string legacy =
      test::minisign_sign(keys_, file_, "version:6.2.0", true, path("legacy.minisig"));
  // The signature line follows the first line break, and base64 of "Ed" starts with "RW" while
  // "ED" gives "RU". Without this check the test could pass on a signature of the newer form.
  ASSERT_THAT(legacy, HasSubstr("\nRW"));  // the "Ed" form
  const Verification v = verify_minisign_file(file_, legacy, keys_.public_key, "6.2.0");
  EXPECT_TRUE(v.ok) << v.reason;
}

TEST_F(MinisignVerify, EveryForgeryIsRefusedWithItsReason) {
  const std::string other_key_sig =
      test::minisign_sign(other_keys_, file_, "version:6.2.0", false, path("other-key.minisig"));
  const std::string other_file_sig =
      test::minisign_sign(keys_, other_file_, "version:6.2.0", false, path("other-file.minisig"));
  // A genuine signature by the right key over the right file, which differs only in the version
  // its comment names. It must not pass for the version on offer.
  const std::string old_version_sig =
      test::minisign_sign(keys_, file_, "version:6.0.0", false, path("old.minisig"));
  const std::string legacy_sig =
      test::minisign_sign(keys_, file_, "version:6.2.0", true, path("legacy2.minisig"));

  const fs::path flipped = path("flipped.exe");
  std::string content = read_bytes(file_);
  // Changes the lowest bit of the middle byte and keeps the length, so only the content can give
  // the change away.
  content[content.size() / 2] ^= 0x01;
  write_bytes(flipped, content);

  std::string edited_comment = good_sig_;
  // The new text is as long as the old, 13 characters. Its row also offers 6.3.0, so the version
  // fits and only the global signature, which covers the trusted comment, can reveal the edit.
  edited_comment.replace(edited_comment.find("version:6.2.0"), 13, "version:6.3.0");

  std::string bad_base64 = good_sig_;
  // The fifth character of the signature line becomes '*', which is not in the base64 alphabet, so
  // decoding fails before any signature is checked.
  bad_base64[bad_base64.find('\n') + 5] = '*';

  std::string flipped_signature = good_sig_;  // one bit of the signature itself
  // This is the 20th character of the signature line and falls in byte 14 of the decoded data,
  // behind the 10 bytes of algorithm and key id. The line stays valid base64 with the right key
  // id, so the refusal must come from the signature check.
  const std::size_t sig_at = flipped_signature.find('\n') + 20;
  flipped_signature[sig_at] = flipped_signature[sig_at] == 'A' ? 'B' : 'A';

  struct Row {
    const char* what;
    fs::path file;
    std::string signature;
    std::string key;
    std::string version;
    const char* reason;
  };
  // Apart from the input it spoils, each row is built to be valid, so that the expected reason
  // points at one cause. Offering "6.2" against a signed 6.2.0 shows that the beginning of a
  // version is not enough.
  const Row rows[] = {
      {"one flipped byte in the file", flipped, good_sig_, keys_.public_key, "6.2.0",
       "does not match the downloaded file"},
      {"the file of a legacy signature changed", flipped, legacy_sig, keys_.public_key, "6.2.0",
       "does not match the downloaded file"},
      {"one flipped bit in the signature", file_, flipped_signature, keys_.public_key, "6.2.0",
       "does not match"},
      {"another key signed it", file_, other_key_sig, keys_.public_key, "6.2.0", "another key"},
      {"the signature of another file", file_, other_file_sig, keys_.public_key, "6.2.0",
       "does not match the downloaded file"},
      {"bad base64", file_, bad_base64, keys_.public_key, "6.2.0", "malformed"},
      {"truncated signature file", file_, good_sig_.substr(0, good_sig_.size() / 2),
       keys_.public_key, "6.2.0", "malformed"},
      {"empty signature file", file_, "", keys_.public_key, "6.2.0", "malformed"},
      {"edited trusted comment", file_, edited_comment, keys_.public_key, "6.3.0",
       "trusted comment"},
      {"signed for an older version", file_, old_version_sig, keys_.public_key, "6.2.0",
       "another version"},
      {"offered version differs from the signed one", file_, good_sig_, keys_.public_key, "6.2",
       "another version"},
      {"no key configured", file_, good_sig_, "", "6.2.0", "No update public key"},
      {"key is not a key", file_, good_sig_, "RWnonsense", "6.2.0", "public key is not valid"},
      {"file missing", path("missing.exe"), good_sig_, keys_.public_key, "6.2.0",
       "could not be read"},
  };
  for (const Row& row : rows) {
    const Verification v = verify_minisign_file(row.file, row.signature, row.key, row.version);
    EXPECT_FALSE(v.ok) << row.what;
    // Checking the reason as well as the refusal keeps a row from passing because something else
    // went wrong first.
    EXPECT_THAT(v.reason, HasSubstr(row.reason)) << row.what;
  }
}

}  // namespace
}  // namespace vyrnak::app
