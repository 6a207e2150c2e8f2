#include "store_cache.h"

#include <sodium.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>

#include "parallel.h"
#include "phrase_search.h"
#include "vyrnak/regular_file.h"
#include "vyrnak/text.h"
#include "vyrnak/version.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vyrnak::store_cache {
namespace {

// Bump on any change of the layout below.
constexpr std::uint32_t kFormatVersion = 2;
constexpr std::uint32_t kByteOrder = 0x01020304;
constexpr char kMagic[8] = {'V', 'Y', 'R', 'N', 'A', 'K', 'S', 'C'};
// Lower-casing and case folding come from ICU, so its version is part of what made the cache.
constexpr char kBuild[] = "vyrnak " VYRNAK_VERSION_TEXT " icu " U_ICU_VERSION;
constexpr std::size_t kBuildBytes = 48;
static_assert(sizeof kBuild <= kBuildBytes);

// magic, version, byte order, build, size, checksum.
constexpr std::size_t kSizeAt = 8 + 4 + 4 + kBuildBytes;
constexpr std::size_t kChecksumAt = kSizeAt + 8;
constexpr std::size_t kHeaderBytes = kChecksumAt + 32;
static_assert(kHeaderBytes % 8 == 0);

// The tables of dictionaries within their limit take a few times their size; far beyond
// that, the file is not one of ours.
constexpr std::uint64_t kMostCacheBytes = std::uint64_t{16} * DICTIONARY_MAX_BYTES;
// A file is hashed in pieces of this size, on several threads, and the pieces' hashes then.
constexpr std::size_t kHashPiece = std::size_t{4} << 20;
constexpr unsigned kMostHashThreads = 8;
// A temporary file of a writer that never finished is removed by a later one after this.
constexpr auto kStaleTemporary = std::chrono::hours(1);
// The cache of other dictionary paths (files moved, or named otherwise in the settings) is
// removed by a writer once it has not been used for this long; a cache in use has its time
// brought up to date when it is older than a day.
constexpr auto kStaleCache = std::chrono::hours(24 * 30);
constexpr auto kTouchCacheAfter = std::chrono::hours(24);

constexpr std::uint32_t kSameAsKey = std::numeric_limits<std::uint32_t>::max();

std::atomic<std::size_t> cache_loads{0};
std::atomic<std::size_t> json_loads{0};

void init_sodium() {
  static const int ready = sodium_init();
  static_cast<void>(ready);
}

using Digest = std::array<unsigned char, 32>;

// A hash of bytes made of the hashes of its pieces, so that several threads share the work.
Digest tree_hash(const unsigned char* data, std::size_t size) {
  init_sodium();
  const std::size_t pieces = std::max<std::size_t>(1, (size + kHashPiece - 1) / kHashPiece);
  std::vector<Digest> hashes(pieces);
  const auto hash_piece = [&](std::size_t k) {
    const std::size_t at = k * kHashPiece;
    const std::size_t length = std::min(kHashPiece, size - std::min(size, at));
    crypto_generichash(hashes[k].data(), hashes[k].size(), data + at, length, nullptr, 0);
  };
  if (pieces == 1)
    hash_piece(0);
  else
    parallel::run_tasks(pieces, std::min(kMostHashThreads, parallel::resolve_jobs(0)), hash_piece);
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  const std::uint64_t length = size;
  crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(&length), sizeof length);
  for (const Digest& hash : hashes) crypto_generichash_update(&state, hash.data(), hash.size());
  Digest digest;
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

// Appending to the cache's bytes, every part at a multiple of 8.
class Writer {
 public:
  std::string bytes;
  void pad() { bytes.append((8 - bytes.size() % 8) % 8, '\0'); }
  template <typename T>
  void put(T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  void put_bytes(std::string_view text) {
    put<std::uint64_t>(text.size());
    bytes.append(text);
    pad();
  }
  template <typename T>
  void put_array(std::span<const T> values) {
    bytes.append(reinterpret_cast<const char*>(values.data()), values.size_bytes());
    pad();
  }
};

// Reading them back: every length is checked against what is left before it is used.
class Reader {
 public:
  Reader(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  std::size_t at() const { return at_; }

  template <typename T>
  T get() {
    T value{};
    if (!ok_ || size_ - at_ < sizeof value) return fail(), value;
    std::memcpy(&value, data_ + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  std::string_view get_bytes() {
    const auto length = get<std::uint64_t>();
    if (!ok_ || length > size_ - at_) return fail(), std::string_view{};
    const std::string_view text(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    skip_pad();
    return text;
  }
  // The next count values of T, which lie at a multiple of 8 in a mapping that begins at one.
  template <typename T>
  std::span<const T> get_array(std::uint64_t count) {
    static_assert(alignof(T) <= 8);
    if (!ok_ || count > (size_ - at_) / sizeof(T)) return fail(), std::span<const T>{};
    const auto* first = reinterpret_cast<const T*>(data_ + at_);
    at_ += count * sizeof(T);
    skip_pad();
    return {first, count};
  }

 private:
  void fail() { ok_ = false; }
  void skip_pad() {
    const std::size_t padded = at_ + (8 - at_ % 8) % 8;
    if (padded > size_) return fail();
    at_ = padded;
  }
  const unsigned char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// An entry of a table: its texts lie side by side in the pool from `at`: key, lower-case key
// (unless it is the key itself), value.
struct EntryRecord {
  std::uint64_t at;
  std::uint32_t key_size;
  std::uint32_t lower_size;  // kSameAsKey: the key is its own lower-case form
  std::uint32_t value_size;
  std::uint32_t unused;
};
static_assert(sizeof(EntryRecord) == 24);

struct PhraseRecord {
  std::uint32_t entry;
  std::uint32_t length;
};

void put_stamp(Writer& out, const Source& source) {
  out.put_bytes(source.path);
  out.put<std::uint64_t>(source.stamp.present ? 1 : 0);
  out.put<std::uint64_t>(source.stamp.size);
  out.put<std::int64_t>(source.stamp.mtime_ns);
  out.put_array(std::span<const unsigned char>(source.stamp.hash));
}

bool stamp_matches(Reader& in, const Source& source) {
  const std::string_view path = in.get_bytes();
  Stamp stamp;
  stamp.present = in.get<std::uint64_t>() == 1;
  stamp.size = in.get<std::uint64_t>();
  stamp.mtime_ns = in.get<std::int64_t>();
  const auto hash = in.get_array<unsigned char>(32);
  if (!in.ok()) return false;
  std::copy(hash.begin(), hash.end(), stamp.hash.begin());
  return path == source.path && stamp == source.stamp;
}

bool starts_code_point(std::string_view pool, std::uint64_t at) {
  return at >= pool.size() || (static_cast<unsigned char>(pool[at]) & 0xC0) != 0x80;
}

}  // namespace

struct Mapping {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::string owned;  // bytes in memory, when not mapped
#ifndef _WIN32
  bool mapped = false;
  ~Mapping() {
    if (mapped) ::munmap(const_cast<unsigned char*>(data), size);
  }
#endif
};

struct Loaded::IndexParts {
  std::span<const PhraseRecord> phrases;
  std::span<const std::uint32_t> terminal;
  std::span<const std::uint32_t> edge_begin;  // nodes + 1
  std::span<const char32_t> edge_label;       // nodes - 1
  std::span<const std::uint32_t> fail;
  std::span<const std::uint32_t> dict;
  std::span<const std::uint32_t> root_ascii;  // 128
};

namespace {

// Per node, the rank of the first phrase in rank order whose key ends there, or -1.
std::vector<std::int32_t> phrases_ending_at(std::span<const std::uint32_t> terminal,
                                            std::size_t nodes) {
  std::vector<std::int32_t> phrase_at(nodes, -1);
  for (std::size_t rank = terminal.size(); rank-- > 0;)
    phrase_at[terminal[rank]] = static_cast<std::int32_t>(rank);
  return phrase_at;
}

// Whether the index parts make an automaton that the phrase search walks safely: every node
// is deeper than its fail and dictionary links and reached by one edge from a node before it,
// every phrase ends at a node as deep as it is long, every dictionary link ends at a phrase.
bool sound_index(const Loaded::IndexParts& parts, std::size_t phrases_in_table) {
  const std::size_t nodes = parts.fail.size();
  if (nodes == 0 || nodes >= (std::size_t{1} << 31) || parts.dict.size() != nodes ||
      parts.edge_begin.size() != nodes + 1 || parts.edge_label.size() != nodes - 1 ||
      parts.root_ascii.size() != 128 || parts.terminal.size() != parts.phrases.size())
    return false;
  if (parts.edge_begin[0] != 0 || parts.edge_begin[nodes] != nodes - 1) return false;
  std::vector<std::uint32_t> depth(nodes, 0);
  std::vector<bool> is_terminal(nodes, false);
  for (std::size_t u = 0; u < nodes; ++u) {
    const std::uint32_t begin = parts.edge_begin[u];
    const std::uint32_t end = parts.edge_begin[u + 1];
    if (end < begin || end > nodes - 1) return false;
    for (std::uint32_t e = begin; e < end; ++e) {
      // A child comes after its parent.
      if (e + 1 <= u) return false;
      if (e > begin && parts.edge_label[e - 1] >= parts.edge_label[e]) return false;
      depth[e + 1] = depth[u] + 1;
    }
  }
  for (std::uint32_t c = 0; c < 128; ++c) {
    const std::uint32_t target = parts.root_ascii[c];
    if (target == 0) continue;
    if (target > parts.edge_begin[1] || parts.edge_label[target - 1] != c) return false;
  }
  for (std::size_t rank = 0; rank < parts.phrases.size(); ++rank) {
    const std::uint32_t node = parts.terminal[rank];
    if (node == 0 || node >= nodes || depth[node] != parts.phrases[rank].length ||
        parts.phrases[rank].entry >= phrases_in_table)
      return false;
    is_terminal[node] = true;
  }
  if (parts.fail[0] != 0 || parts.dict[0] != 0) return false;
  for (std::size_t v = 1; v < nodes; ++v) {
    const std::uint32_t f = parts.fail[v];
    const std::uint32_t d = parts.dict[v];
    if (f >= v || depth[f] >= depth[v] || d >= v || depth[d] >= depth[v]) return false;
    if (d != 0 && !is_terminal[d]) return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<const PhraseIndex> Loaded::phrase_index() const {
  auto built = std::make_shared<PhraseIndex>();
  if (!index) return built;
  const std::vector<EntryView>& table = tables[0];
  const IndexParts& parts = *index;
  built->phrases.reserve(parts.phrases.size());
  for (const PhraseRecord& phrase : parts.phrases)
    built->phrases.push_back({table[phrase.entry].value, phrase.length, phrase.entry});
  built->terminal = parts.terminal;
  built->edge_begin = parts.edge_begin;
  built->edge_label = parts.edge_label;
  // What the cache leaves out, as the index is built: edge e leads to node e + 1, and a
  // node's phrase is the first in rank order that ends there.
  struct Made {
    std::shared_ptr<const Mapping> mapping;
    std::vector<std::uint32_t> edge_target;
    std::vector<std::int32_t> phrase_at;
  };
  auto made = std::make_shared<Made>();
  made->mapping = mapping;
  std::future<void> targets = std::async(std::launch::async, [&made, &parts] {
    made->edge_target.resize(parts.edge_label.size());
    for (std::size_t e = 0; e < made->edge_target.size(); ++e)
      made->edge_target[e] = static_cast<std::uint32_t>(e + 1);
  });
  made->phrase_at = phrases_ending_at(parts.terminal, parts.fail.size());
  targets.get();
  built->edge_target = made->edge_target;
  std::copy(parts.root_ascii.begin(), parts.root_ascii.end(), built->root_ascii.begin());
  built->fail = parts.fail;
  built->dict = parts.dict;
  built->phrase_at = made->phrase_at;
  built->storage = std::move(made);
  return built;
}

Source read_source(const std::string& path, std::size_t max_bytes) {
  Source source;
  source.path = path;
  auto read = read_regular_file(path, max_bytes);
  auto* bytes = std::get_if<std::string>(&read);
  if (bytes == nullptr) return source;
  source.stamp.present = true;
  source.stamp.size = bytes->size();
#ifndef _WIN32
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0)
    source.stamp.mtime_ns =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
#endif
  source.stamp.hash =
      tree_hash(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
  source.bytes = std::move(*bytes);
  return source;
}

std::string cache_path(const std::string& remembered_path, const std::string& common_path) {
  init_sodium();
  std::string both = remembered_path;
  both.push_back('\0');
  both += common_path;
  unsigned char name[8];
  crypto_generichash(name, sizeof name, reinterpret_cast<const unsigned char*>(both.data()),
                     both.size(), nullptr, 0);
  static constexpr char hex[] = "0123456789abcdef";
  std::string file = "store-";
  for (const unsigned char byte : name) {
    file.push_back(hex[byte >> 4]);
    file.push_back(hex[byte & 15]);
  }
  file += ".bin";
  const std::filesystem::path folder = std::filesystem::path(remembered_path).parent_path();
  return (folder / ".cache" / file).string();
}

std::string encode(const Source& remembered, const Source& common,
                   const std::array<std::vector<EntryView>, kTables>& tables,
                   const PhraseIndex* index) {
  Writer out;
  out.bytes.append(kMagic, sizeof kMagic);
  out.put(kFormatVersion);
  out.put(kByteOrder);
  out.bytes.append(kBuild, sizeof kBuild);
  out.bytes.append(kBuildBytes - sizeof kBuild, '\0');
  out.put<std::uint64_t>(0);   // the size, when sealed
  out.bytes.append(32, '\0');  // the checksum, when sealed
  put_stamp(out, remembered);
  put_stamp(out, common);

  std::size_t pool_size = 0;
  for (const auto& table : tables)
    for (const EntryView& entry : table)
      pool_size += entry.key.size() + entry.value.size() +
                   (entry.lower == entry.key ? 0 : entry.lower.size());
  std::string pool;
  pool.reserve(pool_size);
  std::array<std::vector<EntryRecord>, kTables> records;
  for (std::size_t t = 0; t < kTables; ++t) {
    records[t].reserve(tables[t].size());
    for (const EntryView& entry : tables[t]) {
      EntryRecord record{pool.size(), static_cast<std::uint32_t>(entry.key.size()), kSameAsKey,
                         static_cast<std::uint32_t>(entry.value.size()), 0};
      pool += entry.key;
      if (entry.lower != entry.key) {
        record.lower_size = static_cast<std::uint32_t>(entry.lower.size());
        pool += entry.lower;
      }
      pool += entry.value;
      records[t].push_back(record);
    }
  }
  // Room for all, so that hundreds of MiB are not copied as the buffer grows.
  std::size_t total = out.bytes.size() + 16 + pool.size() + kTables * 16;
  for (const auto& table : records) total += table.size() * sizeof(EntryRecord);
  if (index != nullptr)
    total += 64 + index->phrases.size() * (sizeof(PhraseRecord) + 4) +
             (index->fail.size() + 1) * 16 + 128 * 4;
  out.bytes.reserve(total);
  out.put_bytes(pool);
  for (const auto& table : records) {
    out.put<std::uint64_t>(table.size());
    out.put_array(std::span<const EntryRecord>(table));
  }

  // The phrase index, when it has the shape that the reader rebuilds: edge e leads to node
  // e + 1, as the index is built breadth first.
  bool with_index = index != nullptr && !index->fail.empty() &&
                    index->edge_target.size() + 1 == index->fail.size();
  for (std::size_t e = 0; with_index && e < index->edge_target.size(); ++e)
    with_index = index->edge_target[e] == e + 1;
  // ... and each node's phrase is the first in rank order that ends there.
  if (with_index) {
    const std::vector<std::int32_t> phrase_at =
        phrases_ending_at(index->terminal, index->fail.size());
    with_index = std::equal(phrase_at.begin(), phrase_at.end(), index->phrase_at.begin(),
                            index->phrase_at.end());
  }
  out.put<std::uint64_t>(with_index ? 1 : 0);
  if (with_index) {
    std::vector<PhraseRecord> phrases;
    phrases.reserve(index->phrases.size());
    for (const auto& phrase : index->phrases)
      phrases.push_back(
          {static_cast<std::uint32_t>(phrase.entry), static_cast<std::uint32_t>(phrase.length)});
    out.put<std::uint64_t>(phrases.size());
    out.put_array(std::span<const PhraseRecord>(phrases));
    out.put_array(std::span<const std::uint32_t>(index->terminal));
    out.put<std::uint64_t>(index->fail.size());
    out.put_array(std::span<const std::uint32_t>(index->edge_begin));
    out.put_array(std::span<const char32_t>(index->edge_label));
    out.put_array(std::span<const std::uint32_t>(index->fail));
    out.put_array(std::span<const std::uint32_t>(index->dict));
    out.put_array(std::span<const std::uint32_t>(index->root_ascii));
  }
  seal(out.bytes);
  return std::move(out.bytes);
}

void seal(std::string& bytes) {
  if (bytes.size() < kHeaderBytes) return;
  const std::uint64_t size = bytes.size();
  std::memcpy(bytes.data() + kSizeAt, &size, sizeof size);
  const Digest digest =
      tree_hash(reinterpret_cast<const unsigned char*>(bytes.data()) + kHeaderBytes,
                bytes.size() - kHeaderBytes);
  std::memcpy(bytes.data() + kChecksumAt, digest.data(), digest.size());
}

std::shared_ptr<const Mapping> copy_to_mapping(std::string_view bytes) {
  auto mapping = std::make_shared<Mapping>();
  // std::string's buffer comes from operator new: aligned for any scalar.
  mapping->owned.assign(bytes);
  mapping->data = reinterpret_cast<const unsigned char*>(mapping->owned.data());
  mapping->size = mapping->owned.size();
  return mapping;
}

bool verify(const Loaded& loaded, bool check_checksum) {
  if (!loaded.mapping) return false;
  std::future<bool> sound = std::async(std::launch::async, [&loaded] {
    return !loaded.index || sound_index(*loaded.index, loaded.tables[0].size());
  });
  bool holds = true;
  if (check_checksum) {
    const Mapping& mapping = *loaded.mapping;
    const Digest digest = tree_hash(mapping.data + kHeaderBytes, mapping.size - kHeaderBytes);
    holds = digest == loaded.checksum;
  }
  return sound.get() && holds;
}

std::optional<Loaded> load_bytes(std::shared_ptr<const Mapping> mapping, const Source& remembered,
                                 const Source& common) {
  const unsigned char* const data = mapping->data;
  const std::size_t size = mapping->size;
  if (size < kHeaderBytes || std::memcmp(data, kMagic, sizeof kMagic) != 0) return std::nullopt;
  Reader in(data, size);
  in.get_array<unsigned char>(sizeof kMagic);
  if (in.get<std::uint32_t>() != kFormatVersion || in.get<std::uint32_t>() != kByteOrder)
    return std::nullopt;
  const auto build = in.get_array<char>(kBuildBytes);
  if (!in.ok() || std::memcmp(build.data(), kBuild, sizeof kBuild) != 0 ||
      std::any_of(build.begin() + sizeof kBuild, build.end(), [](char c) { return c != 0; }))
    return std::nullopt;
  if (in.get<std::uint64_t>() != size) return std::nullopt;
  const auto checksum = in.get_array<unsigned char>(32);
  if (!in.ok()) return std::nullopt;
  if (!stamp_matches(in, remembered) || !stamp_matches(in, common)) return std::nullopt;
  Loaded loaded;
  std::copy(checksum.begin(), checksum.end(), loaded.checksum.begin());
  const std::string_view pool = in.get_bytes();
  // Each text begins and ends at a code point of valid UTF-8, so each is valid UTF-8.
  if (!in.ok() || text::first_invalid_utf8(pool)) return std::nullopt;
  for (auto& table : loaded.tables) {
    const auto records = in.get_array<EntryRecord>(in.get<std::uint64_t>());
    if (!in.ok()) return std::nullopt;
    table.reserve(records.size());
    for (const EntryRecord& record : records) {
      std::uint64_t at = record.at;
      const auto take = [&](std::uint32_t length, std::string_view& text) {
        if (at > pool.size() || length > pool.size() - at || !starts_code_point(pool, at) ||
            !starts_code_point(pool, at + length))
          return false;
        text = pool.substr(at, length);
        at += length;
        return true;
      };
      EntryView entry;
      if (!take(record.key_size, entry.key)) return std::nullopt;
      if (record.lower_size == kSameAsKey)
        entry.lower = entry.key;
      else if (!take(record.lower_size, entry.lower))
        return std::nullopt;
      if (!take(record.value_size, entry.value)) return std::nullopt;
      table.push_back(entry);
    }
  }

  const auto with_index = in.get<std::uint64_t>();
  if (!in.ok() || with_index > 1) return std::nullopt;
  if (with_index == 1) {
    auto parts = std::make_shared<Loaded::IndexParts>();
    const auto phrases = in.get<std::uint64_t>();
    parts->phrases = in.get_array<PhraseRecord>(phrases);
    parts->terminal = in.get_array<std::uint32_t>(phrases);
    const auto nodes = in.get<std::uint64_t>();
    if (!in.ok() || nodes == 0 || nodes >= (std::uint64_t{1} << 31)) return std::nullopt;
    parts->edge_begin = in.get_array<std::uint32_t>(nodes + 1);
    parts->edge_label = in.get_array<char32_t>(nodes - 1);
    parts->fail = in.get_array<std::uint32_t>(nodes);
    parts->dict = in.get_array<std::uint32_t>(nodes);
    parts->root_ascii = in.get_array<std::uint32_t>(128);
    if (!in.ok()) return std::nullopt;
    loaded.index = std::move(parts);
  }
  if (in.at() != size) return std::nullopt;
  loaded.mapping = std::move(mapping);
  return loaded;
}

std::optional<Loaded> load(const std::string& path, const Source& remembered,
                           const Source& common) {
#ifdef _WIN32
  static_cast<void>(path);
  static_cast<void>(remembered);
  static_cast<void>(common);
  return std::nullopt;
#else
  // Only a regular file, never what a link points to, and never waiting on a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  const bool usable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      status.st_size >= static_cast<off_t>(kHeaderBytes) &&
                      static_cast<std::uint64_t>(status.st_size) <= kMostCacheBytes;
  void* data = MAP_FAILED;
  if (usable)
    data = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  // Its time tells other writers that it is in use (a read-only folder keeps the old one).
  if (usable &&
      std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(status.st_mtime) >
          kTouchCacheAfter)
    static_cast<void>(::futimens(fd, nullptr));
  ::close(fd);
  if (data == MAP_FAILED) return std::nullopt;
  auto mapping = std::make_shared<Mapping>();
  mapping->data = static_cast<const unsigned char*>(data);
  mapping->size = static_cast<std::size_t>(status.st_size);
  mapping->mapped = true;
  // Writers replace the file by renaming a new one over it and never change it in place, so
  // the mapped pages stay what they were.
  return load_bytes(std::move(mapping), remembered, common);
#endif
}

namespace {

#ifndef _WIN32
// Removes from folder the temporary files that writers left when they were stopped midway,
// and the caches other than `kept` that have not been used for long.
void remove_stale_files(const std::string& folder, std::string_view kept) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  while (const dirent* item = ::readdir(dir)) {
    const std::string_view name = item->d_name;
    if (!name.starts_with("store-") || name == kept) continue;
    const bool temporary = name.find(".tmp-") != std::string_view::npos;
    if (!temporary && !name.ends_with(".bin")) continue;
    const std::string full = folder + "/" + std::string(name);
    struct stat status {};
    if (::lstat(full.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    const auto changed = std::chrono::system_clock::from_time_t(status.st_mtime);
    if (now - changed > (temporary ? kStaleTemporary : kStaleCache)) ::unlink(full.c_str());
  }
  ::closedir(dir);
}
#endif

}  // namespace

bool write_file(const std::string& path, std::string_view bytes) {
#ifdef _WIN32
  static_cast<void>(path);
  static_cast<void>(bytes);
  return false;
#else
  const std::filesystem::path target(path);
  const std::string folder = target.parent_path().string();
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  if (!std::filesystem::is_directory(folder, error)) return false;
  remove_stale_files(folder, target.filename().string());
  static std::atomic<unsigned> serial{0};
  const std::string temporary =
      path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial.fetch_add(1));
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0)
      ok = false;
    else
      done += static_cast<std::size_t>(wrote);
  }
  ok = ::close(fd) == 0 && ok;
  // The rename replaces the old cache whole, so a reader never sees half of one, and of two
  // writers at once the last one's stays.
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
#endif
}

bool worth_caching(const Source& remembered, const Source& common,
                   const std::array<std::vector<EntryView>, kTables>& tables) {
  if (!remembered.stamp.present && !common.stamp.present) return false;
  return std::any_of(tables.begin(), tables.end(),
                     [](const std::vector<EntryView>& table) { return !table.empty(); });
}

std::size_t loads_from_cache() { return cache_loads.load(); }
std::size_t loads_from_json() { return json_loads.load(); }
void count_load(bool from_cache) { (from_cache ? cache_loads : json_loads).fetch_add(1); }

}  // namespace vyrnak::store_cache
