// Extraction of a downloaded ZIP archive into one folder, and the choice of the installer in it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyrnak::app {

inline constexpr std::uint64_t ZIP_MAX_EXTRACTED_BYTES = 2ull * 1024 * 1024 * 1024;
// An installer's archive holds a few files; more entries than this is refused unopened.
inline constexpr std::uint64_t ZIP_MAX_ENTRIES = 10'000;

inline constexpr const char* NO_INSTALLER_IN_ZIP =
    "No installer (.exe) was found inside the downloaded zip.";

// An entry's name made relative and harmless: "/" and "\" both separate, every drive letter
// ("C:") that would lead the result is dropped, and empty, "." and ".." components are removed.
// Each remaining component is made one that Windows writes as it is, on every platform: each of
// : < > " | ? * and each control character becomes "_", a trailing dot or space becomes "_",
// and a device name (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, any case, with or without an
// extension) gets "_" in front. The components, joined by "/"; empty when nothing remains.
std::string confine_entry_name(std::string_view name);

struct ZipExtraction {
  bool ok = false;
  std::string error;                           // why extraction failed, when !ok
  std::vector<std::filesystem::path> written;  // files written, in archive order
  std::vector<std::string> skipped;            // entries not written, each "name: why"
};

// Extracts every entry of the archive into folder, each confined to it. Symbolic-link entries are
// never created (nothing is written for them; they are listed in `skipped`), nor is an entry that
// would replace the archive itself. Entries are streamed; extraction fails before anything is
// written when the archive holds more than max_entries entries, once the bytes written exceed
// max_total_bytes, or when the archive or an entry cannot be read or written.
ZipExtraction extract_zip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                          std::uint64_t max_total_bytes = ZIP_MAX_EXTRACTED_BYTES,
                          std::uint64_t max_entries = ZIP_MAX_ENTRIES);

// Every regular file below folder whose name, lower-cased, ends in ".exe": depth first, a folder's
// own files before the contents of its sub-folders, each in the order the file system lists
// them. Symbolic links are not followed.
std::vector<std::filesystem::path> collect_exe_files(const std::filesystem::path& folder);

// The first file whose name, lower-cased, equals local_installer_name made safe as an entry name
// is, lower-cased; else the first file; nothing when there is none.
std::optional<std::filesystem::path> choose_installer(
    const std::vector<std::filesystem::path>& exe_files, std::string_view local_installer_name);

}  // namespace vyrnak::app
