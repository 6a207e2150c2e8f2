// Random archives extracted into a temporary folder the way the on-demand update does: the
// archive lies in the folder it is extracted into. Nothing may appear outside the folder, no
// symbolic link may appear inside it, the size limit holds, and the archive stays as it was.
// These are facts of a real file system (paths, links, the archive's own file), so the folder is
// real; it lies on /dev/shm where there is one, libzip writes the archive in memory, and the
// surroundings, the same before every run, are listed once.
//
// Input: an archive as it is when it begins with "PK"; otherwise entries from which libzip
// writes one (see build_archive), so that names, entry types and sizes get explored too.
#include <zip.h>

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "update/zip_extract.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t LIMIT = 64 * 1024;
constexpr const char* ARCHIVE_NAME = "Vyrnak_Translator_6.2.0.zip";
constexpr const char* INSTALLER_NAME = "Vyrnak_Translator_Setup_6.2.0.exe";

// Every entry below root except the folder's own tree: relative path -> type and content.
std::map<std::string, std::string> listing_outside(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->path() == skip) {
      out[it->path().lexically_relative(root).string()] =
          fs::is_symlink(it->symlink_status()) ? "link" : "folder";
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_status status = it->symlink_status();
    std::string what = fs::is_symlink(status)     ? "link"
                       : fs::is_directory(status) ? "folder"
                                                  : "file:" + vyrnak::fuzz::read_file(it->path());
    out[it->path().lexically_relative(root).string()] = what;
  }
  return out;
}

struct Places {
  fs::path parent;  // holds the folder and things that must stay untouched
  fs::path folder;
  fs::path archive;
  std::map<std::string, std::string> outside;  // what parent holds, the same before every run
};

const Places& places() {
  static const Places p = [] {
    Places p;
    p.parent = vyrnak::fuzz::scratch_dir("zip");
    p.folder = p.parent / "VyrnakUpdate_work";
    p.archive = p.folder / ARCHIVE_NAME;
    fs::create_directories(p.parent / "sibling");
    vyrnak::fuzz::write_file(p.parent / "sibling" / "keep.txt", "keep");
    vyrnak::fuzz::write_file(p.parent / "outside.exe", "outside");
    fs::create_directories(p.folder);
    p.outside = listing_outside(p.parent, p.folder);
    return p;
  }();
  return p;
}

bool inside(const fs::path& p, const fs::path& folder) {
  const fs::path relative = p.lexically_normal().lexically_relative(folder);
  if (relative.empty() || relative.is_absolute()) return false;
  for (const fs::path& part : relative)
    if (part == "..") return false;
  return true;
}

bool ends_with_exe(const fs::path& p) {
  std::string name = p.filename().string();
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return name.size() >= 4 && name.ends_with(".exe");
}

// A component that Windows writes under the same name: no reserved character, no control
// character, no trailing dot or space, no device name (with or without an extension).
bool is_windows_safe(std::string_view part) {
  for (std::size_t i = 0; i < part.size(); ++i) {
    const auto c = static_cast<unsigned char>(part[i]);
    if (c < 0x20 || c == 0x7F || std::string_view(":<>\"|?*").find(part[i]) != std::string::npos)
      return false;
    if (c == 0xC2 && i + 1 < part.size() && static_cast<unsigned char>(part[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(part[i + 1]) <= 0x9F)
      return false;
  }
  if (part.back() == '.' || part.back() == ' ') return false;
  std::string stem(part.substr(0, part.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device) return false;
  const bool numbered = stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
                        stem[3] >= '0' && stem[3] <= '9';
  return !numbered;
}

// An entry name made harmless: relative, plain components only, nothing a Windows path would
// read as a drive, and each component one that Windows writes as it is.
void check_confined_name(std::string_view name) {
  const std::string confined = vyrnak::app::confine_entry_name(name);
  FUZZ_CHECK(vyrnak::app::confine_entry_name(confined) == confined);
  FUZZ_CHECK(confined.find('\\') == std::string::npos);
  FUZZ_CHECK(confined.empty() || (confined.front() != '/' && confined.back() != '/'));
  const bool drive_like =
      confined.size() >= 2 && confined[1] == ':' &&
      ((confined[0] >= 'A' && confined[0] <= 'Z') || (confined[0] >= 'a' && confined[0] <= 'z'));
  FUZZ_CHECK(!drive_like);
  std::size_t start = 0;
  while (start < confined.size()) {
    std::size_t end = confined.find('/', start);
    if (end == std::string::npos) end = confined.size();
    const std::string_view part = std::string_view(confined).substr(start, end - start);
    FUZZ_CHECK(!part.empty() && part != "." && part != "..");
    FUZZ_CHECK(is_windows_safe(part));
    start = end + 1;
  }
}

// The bytes of an archive that libzip wrote into memory; empty for an archive without entries,
// which libzip does not write.
std::string archive_bytes(zip_source_t* buffer) {
  std::string bytes;
  if (zip_source_is_deleted(buffer) == 0 && zip_source_open(buffer) == 0) {
    if (zip_source_seek(buffer, 0, SEEK_END) != 0) std::abort();
    bytes.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
    if (zip_source_seek(buffer, 0, SEEK_SET) != 0 ||
        zip_source_read(buffer, bytes.data(), bytes.size()) !=
            static_cast<zip_int64_t>(bytes.size()))
      std::abort();
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return bytes;
}

// Each entry: a kind byte, a size byte, a name length byte, then the name. Kind bits 0-1: file,
// folder, symbolic link, file with DOS attributes; bit 2: deflated; bit 3: a file marked as a
// Unix folder. The content is size * 512 bytes of one value (a link holds "../sibling").
// libzip writes it in memory; the caller puts it in place.
std::string build_archive(std::string_view input) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (buffer == nullptr) std::abort();
  zip_source_keep(buffer);  // read after zip_close
  zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (z == nullptr) std::abort();
  std::deque<std::string> contents;  // libzip reads them at zip_close
  for (int entries = 0; input.size() >= 3 && entries < 16; ++entries) {
    const auto kind = static_cast<unsigned char>(input[0]);
    const auto size = static_cast<unsigned char>(input[1]);
    const std::size_t name_length =
        std::min<std::size_t>(static_cast<unsigned char>(input[2]), input.size() - 3);
    const std::string name(input.substr(3, name_length));
    input.remove_prefix(3 + name_length);
    if (name.empty()) continue;
    if ((kind & 3) == 1) {
      zip_dir_add(z, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    contents.push_back((kind & 3) == 2
                           ? std::string("../sibling")
                           : std::string(std::size_t{size} * 512, static_cast<char>(kind)));
    zip_source_t* source = zip_source_buffer(z, contents.back().data(), contents.back().size(), 0);
    if (source == nullptr) std::abort();
    const zip_int64_t index = zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      continue;
    }
    const auto at = static_cast<zip_uint64_t>(index);
    zip_set_file_compression(z, at, (kind & 4) ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
    if ((kind & 3) == 2)
      zip_file_set_external_attributes(z, at, 0, ZIP_OPSYS_UNIX, 0120777u << 16);
    else if ((kind & 3) == 3)
      zip_file_set_external_attributes(z, at, 0, ZIP_OPSYS_DOS, 0x20);
    else if (kind & 8)
      zip_file_set_external_attributes(z, at, 0, ZIP_OPSYS_UNIX, 0040755u << 16);
  }
  if (zip_close(z) != 0) std::abort();
  return archive_bytes(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Places& p = places();
  const std::string_view input = vyrnak::fuzz::as_text(data, size);
  check_confined_name(input.substr(0, 300));

  std::error_code ec;
  fs::remove_all(p.folder, ec);
  fs::create_directories(p.folder);
  const std::string bytes = input.starts_with("PK") ? std::string(input) : build_archive(input);
  vyrnak::fuzz::write_file(p.archive, bytes);

  const vyrnak::app::ZipExtraction result = vyrnak::app::extract_zip(p.archive, p.folder, LIMIT);

  FUZZ_CHECK(result.ok == result.error.empty());
  FUZZ_CHECK(listing_outside(p.parent, p.folder) == p.outside);
  FUZZ_CHECK(fs::is_directory(fs::symlink_status(p.folder)));
  FUZZ_CHECK(vyrnak::fuzz::read_file(p.archive) == bytes);

  std::uint64_t total = 0;
  std::vector<fs::path> exe_files;
  for (auto it = fs::recursive_directory_iterator(p.folder); it != fs::end(it); ++it) {
    const fs::file_status status = it->symlink_status();
    FUZZ_CHECK(!fs::is_symlink(status));
    FUZZ_CHECK(fs::is_directory(status) || fs::is_regular_file(status));
    if (fs::is_regular_file(status) && it->path() != p.archive) {
      total += fs::file_size(it->path());
      if (ends_with_exe(it->path())) exe_files.push_back(it->path());
    }
  }
  FUZZ_CHECK(total <= LIMIT);
  for (const fs::path& written : result.written) {
    FUZZ_CHECK(inside(written, p.folder));
    FUZZ_CHECK(written != p.archive);
    for (const fs::path& part : written.lexically_relative(p.folder))
      FUZZ_CHECK(is_windows_safe(part.string()));
  }

  // The installer search finds every .exe below the folder, and only those.
  const std::vector<fs::path> collected = vyrnak::app::collect_exe_files(p.folder);
  std::vector<fs::path> sorted = collected;
  std::sort(sorted.begin(), sorted.end());
  std::sort(exe_files.begin(), exe_files.end());
  FUZZ_CHECK(sorted == exe_files);
  const auto chosen = vyrnak::app::choose_installer(collected, INSTALLER_NAME);
  FUZZ_CHECK(chosen.has_value() == !collected.empty());
  if (chosen) FUZZ_CHECK(std::find(collected.begin(), collected.end(), *chosen) != collected.end());
  return 0;
}
