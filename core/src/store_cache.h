// The compiled form of the two dictionaries, kept beside them in ".cache/" so that a start
// with nothing changed skips reading the JSON and building the phrase index. The JSON files
// stay the truth: the cache is keyed by each file's path, size, modification time and content
// hash, carries a checksum over its own bytes, and anything in it that does not hold up makes
// the store read the JSON again and write a new cache. Private to the translation core.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vyrnak {
struct PhraseIndex;
}

namespace vyrnak::store_cache {

// What the store knew of one dictionary file when it read it.
struct Stamp {
  bool present = false;  // read: a regular file within the limit
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::array<unsigned char, 32> hash{};  // of the bytes read
  bool operator==(const Stamp&) const = default;
};

// One dictionary file as read for the store.
struct Source {
  std::string path;
  std::optional<std::string> bytes;  // nothing: the file contributes nothing
  Stamp stamp;
};

// Reads the file at path (only a regular file of at most max_bytes bytes) and stamps it.
Source read_source(const std::string& path, std::size_t max_bytes);

// Where the cache of a store read from these two files lies: ".cache/" in the folder of the
// remembered file, under a name made from both paths.
std::string cache_path(const std::string& remembered_path, const std::string& common_path);

// The three tables of the store, in their order: remembered phrases, remembered words, common
// words.
inline constexpr std::size_t kTables = 3;

// One entry of a table: its key as written, its lower-case key, its value.
struct EntryView {
  std::string_view key;
  std::string_view lower;
  std::string_view value;
};

struct Mapping;

// A cache found sound: its tables as views into the mapped file, valid while it lives.
class Loaded {
 public:
  std::array<std::vector<EntryView>, kTables> tables;
  // The phrase index as it was built (empty when the cache holds none), its values those of
  // the first table.
  std::shared_ptr<const PhraseIndex> phrase_index() const;

  std::shared_ptr<const Mapping> mapping;
  struct IndexParts;
  std::shared_ptr<const IndexParts> index;
  std::array<unsigned char, 32> checksum{};
};

// The cache at path when its layout holds (every offset and length within the file) and it was
// made by this build from files with these stamps; nothing otherwise (missing, not a regular
// file, too large, cut short, of another build or format, made from other files). Its checksum
// and its phrase index are checked by verify, which may run while the store is built from it.
std::optional<Loaded> load(const std::string& path, const Source& remembered, const Source& common);
// The same from bytes in memory (tests, the fuzzer).
std::optional<Loaded> load_bytes(std::shared_ptr<const Mapping> bytes, const Source& remembered,
                                 const Source& common);
std::shared_ptr<const Mapping> copy_to_mapping(std::string_view bytes);

// Whether the cache's checksum holds (unless told not to look: the fuzzer) and its phrase
// index is one that the phrase search walks safely. Until it says so, nothing may be trusted
// but the tables' bounds: phrase_index() only after.
bool verify(const Loaded& loaded, bool check_checksum = true);

// The cache's bytes for these sources, tables and phrase index (null: none).
std::string encode(const Source& remembered, const Source& common,
                   const std::array<std::vector<EntryView>, kTables>& tables,
                   const PhraseIndex* index);

// Seals encoded bytes: fills in the size and the checksum. encode's result is sealed already;
// this is for tests and the fuzzer, which change bytes and seal them again.
void seal(std::string& bytes);

// Writes bytes to path atomically (a temporary file in the same folder, renamed over it),
// making the folder when missing. Any failure (a read-only folder, a full disk, a folder in
// the way) leaves things as they were, without a temporary file: the cache is only a help.
// It also removes the folder's caches of other files unused for 30 days (load() keeps a
// cache's time up to date) and the temporary files of writers stopped an hour ago.
bool write_file(const std::string& path, std::string_view bytes);

// Whether a store from these sources is worth a cache: some file was read and gave entries.
bool worth_caching(const Source& remembered, const Source& common,
                   const std::array<std::vector<EntryView>, kTables>& tables);

// How many times a store was built from a cache, and from the JSON files, in this process
// (for tests: a cache that was used shows in the first).
std::size_t loads_from_cache();
std::size_t loads_from_json();
void count_load(bool from_cache);

}  // namespace vyrnak::store_cache
