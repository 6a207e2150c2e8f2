/*
 * Unpacks a ZIP archive into a folder through libzip and picks an executable from the files found
 * there. Extraction takes the entries in order: each name is confined and joined to the folder,
 * then the contents are streamed through one buffer. The first failure ends it with an error text,
 * while the lists of written and skipped entries keep what they held. All libzip calls go through
 * a function table filled on first use, so extract_zip checks that the table exists before it
 * touches the archive. The installer's name passes through the same clean-up as entry names, so
 * that the two can match.
 */
#include "zip_extract.h"

#include <zip.h>

#include <QString>

#include <fstream>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#if defined(VYRNAK_LIBZIP_SONAME)
#include <dlfcn.h>
#endif

#include "printable.h"

namespace vyrnak::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t CHUNK_BYTES = 64 * 1024;
// Unix file modes in octal: a link with mode 0120777 gives 0120000 under the mask.
constexpr zip_uint32_t UNIX_TYPE_MASK = 0170000;
constexpr zip_uint32_t UNIX_SYMLINK = 0120000;
constexpr zip_uint32_t UNIX_DIRECTORY = 0040000;

// The functions of libzip used here. Where its name is known (Linux) it is loaded when an
// update is unpacked, not with the program: with what it needs in turn (OpenSSL's crypto
// library among them) it would add some milliseconds to every start of the window.
// clang-format off
#define VYRNAK_ZIP_FUNCTIONS(F)                                                     \
  F(open) F(discard) F(get_num_entries) F(get_name) F(file_get_external_attributes) \
  F(fopen_index) F(fread) F(fclose) F(file_strerror) F(get_error)                   \
  F(error_init_with_code) F(error_strerror) F(error_fini)
// clang-format on

struct ZipLibrary {
// F(open) becomes a member "open" with the exact pointer type of the declared zip_open. Inside
// decltype the function is only named, which needs no linking.
#define VYRNAK_ZIP_MEMBER(name) decltype(&::zip_##name) name = nullptr;
  VYRNAK_ZIP_FUNCTIONS(VYRNAK_ZIP_MEMBER)
#undef VYRNAK_ZIP_MEMBER
};

// libzip, or why it cannot be had.
const std::variant<ZipLibrary, std::string>& zip_library() {
  // Filled once, by the first call. A failure is kept as well, so later calls return the same text
  // without trying again.
  static const std::variant<ZipLibrary, std::string> library =
      []() -> std::variant<ZipLibrary, std::string> {
    ZipLibrary found;
#if defined(VYRNAK_LIBZIP_SONAME)
    // RTLD_NOW resolves every symbol here, so that a broken library shows up as a load error and
    // not in the middle of an extraction.
    void* const handle = ::dlopen(VYRNAK_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // dlerror may return null, from which no std::string may be built.
      const char* why = ::dlerror();
      return "the archive library " + std::string(VYRNAK_LIBZIP_SONAME) +
             " cannot be loaded: " + printable_capped(std::string(why != nullptr ? why : ""));
    }
    // Kept loaded for good: a later update needs it again.
    bool complete = true;
    // The cast takes its type from the member being filled. Once one name is missing, complete
    // stays false whatever is found after it.
    const auto take = [&](auto& function, const char* name) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
      complete = complete && function != nullptr;
    };
#define VYRNAK_ZIP_TAKE(name) take(found.name, "zip_" #name);
    VYRNAK_ZIP_FUNCTIONS(VYRNAK_ZIP_TAKE)
#undef VYRNAK_ZIP_TAKE
    if (!complete)
      return "the archive library " + std::string(VYRNAK_LIBZIP_SONAME) +
             " lacks a function this program needs";
#else
#define VYRNAK_ZIP_LINKED(name) found.name = &::zip_##name;
    VYRNAK_ZIP_FUNCTIONS(VYRNAK_ZIP_LINKED)
#undef VYRNAK_ZIP_LINKED
#endif
    return found;
  }();
  return library;
}

// Only ever called once zip_library() has given the library.
const ZipLibrary& zip() { return std::get<ZipLibrary>(zip_library()); }

// Discarding closes the archive without writing anything back to it.
struct ZipCloser {
  void operator()(zip_t* z) const { zip().discard(z); }
};
// An entry must be closed before its archive. extract_zip declares it inside the loop, so it is
// destroyed first on every return.
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip().fclose(f); }
};

// The message belongs to the error object, so it is copied before error_fini releases it.
std::string libzip_error_text(int code) {
  zip_error_t error;
  zip().error_init_with_code(&error, code);
  std::string text = zip().error_strerror(&error);
  zip().error_fini(&error);
  return text;
}

QString lower_name(const fs::path& p) {
  const std::u8string name = p.filename().u8string();
  return QString::fromUtf8(reinterpret_cast<const char*>(name.data()),
                           static_cast<qsizetype>(name.size()))
      .toLower();
}

bool is_ascii_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes outside a to z pass unchanged, so the UTF-8 superscripts in device names still compare
// equal.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Names Windows opens as devices, whatever follows a dot: CON, PRN, AUX, NUL, CONIN$, CONOUT$,
// and COM or LPT with a digit (0 to 9, or a superscript 1, 2 or 3 in UTF-8).
bool is_reserved_device_name(std::string_view component) {
  // Cut at the first dot, so "COM1.tar.gz" gives "COM1"; without a dot the whole component is the
  // stem.
  std::string_view stem = component.substr(0, component.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);  // "NUL .txt" is NUL too
  std::string upper;
  for (char c : stem) upper += ascii_upper(c);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$")
    return true;
  if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
  // "COM10" leaves "10", which is two characters and no device. A superscript is also two bytes
  // and is therefore compared as a whole.
  const std::string_view number = std::string_view(upper).substr(3);
  return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\xC2\xB9" ||
         number == "\xC2\xB2" || number == "\xC2\xB3";
}

// One path component as Windows would write it unchanged: each of : < > " | ? * and each
// control character (C0, DEL, C1) becomes "_", so does a trailing dot or space (which Windows
// would drop), and a device name gets "_" in front.
std::string windows_safe_component(std::string_view component) {
  std::string out;
  // Replacements never lengthen the text; the extra byte is for a leading "_".
  out.reserve(component.size() + 1);
  for (std::size_t i = 0; i < component.size(); ++i) {
    const auto c = static_cast<unsigned char>(component[i]);
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8. The pair C2 85 thus becomes a single "_", and
    // no stray second byte is left behind.
    const bool is_c1 = c == 0xC2 && i + 1 < component.size() &&
                       static_cast<unsigned char>(component[i + 1]) >= 0x80 &&
                       static_cast<unsigned char>(component[i + 1]) <= 0x9F;
    if (is_c1) ++i;  // both bytes of the one character
    const bool forbidden =
        c < 0x20 || c == 0x7F || is_c1 ||
        std::string_view(":<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos;
    out += forbidden ? '_' : static_cast<char>(c);
  }
  // Changing the last byte is enough, since what precedes it no longer trails: "a.." becomes
  // "a._".
  if (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.back() = '_';
  // Tested on the replaced text, which is what gets written: "NUL:" is already "NUL_" and stays
  // so, while "nul.txt" becomes "_nul.txt".
  if (is_reserved_device_name(out)) out.insert(out.begin(), '_');
  return out;
}

// The char8_t type tells the path that the bytes are UTF-8; plain char would be read in the
// platform's own narrow encoding.
fs::path path_from_utf8(const std::string& s) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(s.data()), s.size()));
}

// Whether the archive marks the entry as a Unix file of the given type.
bool has_unix_type(zip_t* z, zip_uint64_t index, zip_uint32_t type) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip().file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
  // The upper 16 bits hold a Unix mode only if the entry was made on Unix, so the system is
  // compared first.
  return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & UNIX_TYPE_MASK) == type;
}

// Sub-folders are set aside and entered after the loop, which puts a folder's own files first. A
// folder that cannot be listed adds nothing and raises no error.
void collect_into(const fs::path& folder, std::vector<fs::path>& out) {
  std::error_code ec;
  std::vector<fs::path> sub_folders;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // The status of a link itself is neither a directory nor a regular file, so links are passed
    // over and cannot lead the recursion in a circle.
    const fs::file_status status = it->symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (fs::is_directory(status)) {
      sub_folders.push_back(it->path());
    } else if (fs::is_regular_file(status) && lower_name(it->path()).endsWith(".exe")) {
      out.push_back(it->path());
    }
  }
  for (const fs::path& sub : sub_folders) collect_into(sub, out);
}

}  // namespace

// Components of ".." are dropped, not resolved: "a/../b" gives "a/b" and "../../x" gives "x".
std::string confine_entry_name(std::string_view name) {
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // Windows reads a first component that begins with a drive letter as a drive, also when
    // it comes after separators or removed components ("/C:x", "../C:", "C:D:x").
    while (out.empty() && part.size() >= 2 && is_ascii_drive_letter(part[0]) && part[1] == ':')
      part.remove_prefix(2);
    // Tested after the drive letters are gone, so "C:.." is reduced to ".." and dropped. A ".. "
    // with a trailing space passes, but is written as ".._".
    if (!part.empty() && part != "." && part != "..") {
      if (!out.empty()) out += '/';
      out += windows_safe_component(part);
    }
    start = end + 1;
  }
  return out;
}

ZipExtraction extract_zip(const fs::path& archive, const fs::path& folder,
                          std::uint64_t max_total_bytes, std::uint64_t max_entries) {
  ZipExtraction result;
  if (const auto* missing = std::get_if<std::string>(&zip_library())) {
    result.error = "The archive could not be opened: " + *missing + ".";
    return result;
  }
  int open_error = 0;
  const std::u8string archive_name = archive.u8string();  // libzip takes UTF-8 everywhere
  std::unique_ptr<zip_t, ZipCloser> z(
      zip().open(reinterpret_cast<const char*>(archive_name.c_str()), ZIP_RDONLY, &open_error));
  if (!z) {
    result.error = "The archive could not be opened: " + libzip_error_text(open_error) + ".";
    return result;
  }
  const zip_int64_t count = zip().get_num_entries(z.get(), 0);
  if (count < 0 || static_cast<std::uint64_t>(count) > max_entries) {
    result.error = "The archive holds " + std::to_string(count) + " entries, more than the " +
                   std::to_string(max_entries) + " accepted.";
    return result;
  }
  // Summed over all entries from the bytes really unpacked, not from sizes the archive declares.
  std::uint64_t total = 0;
  std::vector<char> chunk(CHUNK_BYTES);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip().get_name(z.get(), index, ZIP_FL_ENC_GUESS);
    if (raw_name == nullptr) {
      result.error = "An archive entry has no readable name.";
      return result;
    }
    const std::string name = raw_name;
    const std::string shown = printable_capped(name);  // names come from outside
    // Tested before anything is opened; otherwise the link would be written as a plain file
    // holding its target's path.
    if (has_unix_type(z.get(), index, UNIX_SYMLINK)) {
      result.skipped.push_back(shown + ": symbolic link, not created");
      continue;
    }
    const std::string relative = confine_entry_name(name);
    // Names such as "../" or "C:" would make the folder itself the target. An empty name also
    // stops here, so name.back() below is valid.
    if (relative.empty()) {
      result.skipped.push_back(shown + ": no name left inside the folder");
      continue;
    }
    const fs::path target = folder / path_from_utf8(relative);
    std::error_code ec;
    // Reads the original name, because the confined one has lost its trailing separator.
    const bool is_directory =
        name.back() == '/' || name.back() == '\\' || has_unix_type(z.get(), index, UNIX_DIRECTORY);
    if (is_directory) {
      fs::create_directories(target, ec);
      if (ec) {
        result.error = "The folder " + printable_capped(relative) +
                       " could not be created: " + ec.message() + ".";
        return result;
      }
      continue;
    }
    // Opening the target truncates it, which would destroy the archive while it is being read.
    if (fs::exists(target, ec) && fs::equivalent(target, archive, ec)) {
      result.skipped.push_back(shown + ": would replace the archive itself");
      continue;
    }
    // An archive may list a file without any entry for its folder.
    fs::create_directories(target.parent_path(), ec);
    if (ec) {
      result.error = "The folder for " + printable_capped(relative) +
                     " could not be created: " + ec.message() + ".";
      return result;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip().fopen_index(z.get(), index, 0));
    if (!entry) {
      result.error = "The entry " + shown +
                     " could not be read: " + zip().error_strerror(zip().get_error(z.get())) + ".";
      return result;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
      result.error = "The file " + printable_capped(relative) + " could not be written.";
      return result;
    }
    // Listed as soon as the file exists, so a failure further on still leaves it in the list.
    result.written.push_back(target);
    for (;;) {
      const zip_int64_t got = zip().fread(entry.get(), chunk.data(), chunk.size());
      if (got < 0) {
        result.error =
            "The entry " + shown + " could not be read: " + zip().file_strerror(entry.get()) + ".";
        return result;
      }
      if (got == 0) break;
      total += static_cast<std::uint64_t>(got);
      // Checked before the write: with a limit of 100000, a second full chunk brings the total to
      // 131072 and only the first 65536 bytes reach the file.
      if (total > max_total_bytes) {
        result.error =
            "The archive unpacks to more than " + std::to_string(max_total_bytes) + " bytes.";
        return result;
      }
      out.write(chunk.data(), static_cast<std::streamsize>(got));
      if (!out) {
        result.error = "The file " + printable_capped(relative) + " could not be written.";
        return result;
      }
    }
    // Closing flushes the last buffered bytes, so a full disk may show only here; the destructor
    // would drop that error.
    out.close();
    if (!out) {
      result.error = "The file " + printable_capped(relative) + " could not be written.";
      return result;
    }
  }
  result.ok = true;
  return result;
}

std::vector<fs::path> collect_exe_files(const fs::path& folder) {
  std::vector<fs::path> out;
  collect_into(folder, out);
  return out;
}

std::optional<fs::path> choose_installer(const std::vector<fs::path>& exe_files,
                                         std::string_view local_installer_name) {
  if (exe_files.empty()) return std::nullopt;
  // Entries were written under their made-safe names; the wanted name is compared the same way.
  const std::string safe_name = windows_safe_component(local_installer_name);
  const QString wanted =
      QString::fromUtf8(safe_name.data(), static_cast<qsizetype>(safe_name.size())).toLower();
  // Only the file name is compared, not its folder, so the order of the list decides between files
  // of equal name.
  for (const fs::path& file : exe_files)
    if (lower_name(file) == wanted) return file;
  return exe_files.front();
}

}  // namespace vyrnak::app
