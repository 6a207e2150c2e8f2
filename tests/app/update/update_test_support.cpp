/*
 * Gives the update tests real files to work on: keys and signatures made by running the minisign
 * program, and ZIP archives written through libzip. A key pair has to be made first, because
 * signing takes the secret file's path from the struct that key making returns. Signing hands back
 * the text of the signature it has just written. Failures the helpers detect are thrown as
 * std::runtime_error, so a test stops at a broken setup.
 */
#include "update_test_support.h"

#include <zip.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vyrnak::test {
namespace {

QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }

void run_minisign(const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral("minisign"), arguments);
  if (!process.waitForStarted(10000)) throw std::runtime_error("minisign could not be started");
  // With its input closed, a prompt from the tool reads end of file instead of waiting for an
  // answer until the timeout.
  process.closeWriteChannel();
  // The exit code means something only after a normal exit, so the timeout and a crash are ruled
  // out first.
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0)
    throw std::runtime_error("minisign failed: " + process.readAll().toStdString());
}

}  // namespace

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

MinisignKeys make_minisign_keys(const fs::path& folder, const std::string& name) {
  MinisignKeys keys{folder / (name + ".pub"), folder / (name + ".key"), {}};
  run_minisign({"-G", "-f", "-W", "-p", qpath(keys.public_file), "-s", qpath(keys.secret_file)});
  const std::string pub = read_bytes(keys.public_file);
  const std::size_t line = pub.find('\n');
  // The key follows the file's first line. Without a newline, npos + 1 wraps to 0 and the whole
  // text is kept.
  keys.public_key = pub.substr(line + 1);
  while (!keys.public_key.empty() &&
         (keys.public_key.back() == '\n' || keys.public_key.back() == '\r'))
    keys.public_key.pop_back();
  return keys;
}

std::string minisign_sign(const MinisignKeys& keys, const fs::path& file,
                          const std::string& trusted_comment, bool legacy,
                          fs::path signature_file) {
  if (signature_file.empty()) signature_file = fs::path(file.string() + ".minisig");
  QStringList arguments{"-S", "-W",
                        "-s", qpath(keys.secret_file),
                        "-m", qpath(file),
                        "-x", qpath(signature_file),
                        "-t", QString::fromStdString(trusted_comment)};
  if (legacy) arguments.prepend("-l");
  run_minisign(arguments);
  return read_bytes(signature_file);
}

void write_zip(const fs::path& archive, const std::vector<ZipEntry>& entries) {
  int error = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (z == nullptr) throw std::runtime_error("cannot create " + archive.string());
  for (const ZipEntry& entry : entries) {
    zip_int64_t index = -1;
    if (entry.kind == ZipEntry::directory) {
      index = zip_dir_add(z, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The last argument 0 leaves the buffer with the caller. libzip reads it only in zip_close,
      // so entries must stay unchanged until then.
      zip_source_t* source = zip_source_buffer(z, entry.content.data(), entry.content.size(), 0);
      if (source == nullptr) throw std::runtime_error("zip_source_buffer failed");
      index = zip_file_add(z, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      // A successful add hands the source to the archive; only after a failed one is it still ours
      // to free.
      if (index < 0) zip_source_free(source);
    }
    if (index < 0) throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(z));
    // The upper 16 bits hold the Unix mode: 0120000 marks a link, 0777 its permissions.
    if (entry.kind == ZipEntry::symlink &&
        zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         0120777u << 16) != 0)
      throw std::runtime_error("cannot mark " + entry.name + " as a link");
  }
  if (zip_close(z) != 0) {
    // The message belongs to the handle, which a failed close leaves open, so it is copied before
    // the discard.
    const std::string why = zip_strerror(z);
    zip_discard(z);
    throw std::runtime_error("cannot write " + archive.string() + ": " + why);
  }
}

std::string marker_script(const fs::path& marker) {
  return "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.string() + "'\n";
}

}  // namespace vyrnak::test
