// Helpers for the update tests: real minisign keys and signatures made with the minisign tool,
// and ZIP archives with any entry names made with libzip.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vyrnak::test {

namespace fs = std::filesystem;

// Reads and writes whole files as bytes.
std::string read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, const std::string& content);

// A minisign key pair made without a password in folder: folder/<name>.pub and <name>.key.
struct MinisignKeys {
  fs::path public_file;
  fs::path secret_file;
  std::string public_key;  // the "RW..." line
};
MinisignKeys make_minisign_keys(const fs::path& folder, const std::string& name = "update");

// Signs file into signature_file (default: file + ".minisig") with the trusted comment; legacy
// selects the old "Ed" form. Returns the signature file's text.
std::string minisign_sign(const MinisignKeys& keys, const fs::path& file,
                          const std::string& trusted_comment, bool legacy = false,
                          fs::path signature_file = {});

struct ZipEntry {
  std::string name;
  std::string content;
  enum Kind { file, directory, symlink } kind = file;  // a symlink's content is its target
};
// Writes an archive holding the entries exactly as named.
void write_zip(const fs::path& archive, const std::vector<ZipEntry>& entries);

// A POSIX shell script that writes its own path into marker when run (mode 0755 is set by
// whoever starts it).
std::string marker_script(const fs::path& marker);

}  // namespace vyrnak::test
