// The log's size rotation with a small limit: random sequences of record sizes, written through
// the real log into a real folder, compared after every record with a model of the rotation.
// The folder is real because the rotation is a sequence of renames that a file system can refuse
// (the immutable flag below); it lies on /dev/shm where there is one, and one listing per record
// (one directory stream, rewound) checks it.
//
// Input: one byte for the limit (48 to 558 bytes), then one byte per record: its low seven bits
// scale its size (0 to about twice the limit), its top bit fills it with two-byte characters.
// The byte 0xff instead locks app.log, or unlocks it: while it is locked (immutable, as when
// another program holds it open) no record can be written and none may be lost.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <QString>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_log.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int BACKUPS = 5;

struct Record {
  std::string id;     // the message starts with it: "#17:"
  std::size_t bytes;  // the whole record with its line end
};

// What the folder must hold: app.log and the backups 1 to 5, each a list of records.
struct Model {
  std::vector<std::deque<Record>> files = std::vector<std::deque<Record>>(BACKUPS + 1);
  std::vector<std::size_t> sizes = std::vector<std::size_t>(BACKUPS + 1);

  void write(const Record& r, std::size_t limit) {
    if (sizes[0] > 0 && sizes[0] + r.bytes >= limit) {
      for (int n = BACKUPS; n >= 1; --n) {
        files[n] = files[n - 1];
        sizes[n] = sizes[n - 1];
      }
      files[0].clear();
      sizes[0] = 0;
    }
    files[0].push_back(r);
    sizes[0] += r.bytes;
  }
};

// Sets or clears the immutable flag; false where the file system or the process cannot.
bool set_locked(const fs::path& path, bool locked) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = locked ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

fs::path file_name(const fs::path& dir, int n) {
  return n == 0 ? dir / "app.log" : dir / ("app.log." + std::to_string(n));
}

// 0 for app.log, n for the backup app.log.n (1 to 5), -1 for any other name.
int file_number(const std::string& name) {
  if (name == "app.log") return 0;
  if (name.size() == 9 && name.starts_with("app.log.") && name[8] >= '1' &&
      name[8] <= '0' + BACKUPS)
    return name[8] - '0';
  return -1;
}

// The ids of the records in one file, in order. Every record is one line here.
std::vector<std::string> record_ids(const std::string& text) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    FUZZ_CHECK(end != std::string::npos);  // no record is cut short
    const std::string line = text.substr(start, end - start);
    const std::size_t at = line.find("] vyrnak-ui: #");
    FUZZ_CHECK(at != std::string::npos);
    const std::size_t colon = line.find(':', at + 13);
    FUZZ_CHECK(colon != std::string::npos);
    ids.push_back(line.substr(at + 13, colon - at - 12));
    start = end + 1;
  }
  return ids;
}

}  // namespace

// A time zone named outright: with none, the C library reads /etc/localtime again for every
// record's time stamp, and no property here looks at the time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const fs::path& dir = vyrnak::fuzz::scratch_dir("log");
  vyrnak::fuzz::clear_folder(dir);
  const std::size_t limit = 48 + 2 * std::size_t{data[0]};

  vyrnak::app::AppLog log;
  if (!log.setup(QString::fromStdString(dir.string()), nullptr, static_cast<qint64>(limit),
                 BACKUPS))
    std::abort();
  const std::size_t overhead = static_cast<std::size_t>(
      vyrnak::app::format_record(QDateTime::currentDateTime(), vyrnak::app::LogLevel::info,
                                 log.name(), QString(), QString(), vyrnak::app::platform_line_end())
          .size());

  static const bool can_lock = [&dir] {
    const bool ok = set_locked(dir / "app.log", true) && set_locked(dir / "app.log", false);
    if (!ok) std::fprintf(stderr, "fuzz_log: files cannot be locked here; no write fails\n");
    return ok;
  }();
  bool locked = false;

  // One stream on the folder; rewinding it reads the folder afresh.
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(dir.c_str()), closedir);
  FUZZ_CHECK(listing != nullptr);

  Model model;
  std::vector<std::string> written;  // every id that could be written, oldest first
  for (std::size_t i = 1; i < size && i <= 200; ++i) {
    if (data[i] == 0xff) {
      locked = can_lock && !locked;
      continue;
    }
    const bool wide = data[i] & 0x80;
    const std::size_t wanted = (data[i] & 0x7f) * 2 * limit / 127;
    const std::string id = "#" + std::to_string(i) + ":";
    // Fill to the wanted size in bytes; a two-byte character may leave it one short.
    const std::size_t width = wide ? 2 : 1;
    std::size_t bytes = overhead + id.size();
    const std::size_t fill = wanted > bytes ? (wanted - bytes) / width : 0;
    bytes += fill * width;
    const QString message = QString::fromStdString(id) + QString(static_cast<qsizetype>(fill),
                                                                 wide ? QChar(0x00E9) : QChar('x'));
    if (locked) set_locked(dir / "app.log", true);
    log.info(message);
    if (locked) set_locked(dir / "app.log", false);  // the checks may end the run
    if (!locked) {
      model.write(Record{id, bytes}, limit);
      written.push_back(id);
    }

    // The folder holds app.log and backups 1 to 5 and nothing else (never a sixth) but the lock
    // file beside them, read in one listing.
    std::array<std::optional<std::uintmax_t>, BACKUPS + 1> sizes;
    rewinddir(listing.get());
    while (const dirent* entry = readdir(listing.get())) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == ".." || name == "app.log.lock") continue;
      const int n = file_number(std::string(name));
      FUZZ_CHECK(n >= 0);
      struct stat info {};
      FUZZ_CHECK(fstatat(dirfd(listing.get()), entry->d_name, &info, 0) == 0);
      sizes[static_cast<std::size_t>(n)] = static_cast<std::uintmax_t>(info.st_size);
    }

    // Every size as the model says, each file under the limit unless it holds one record.
    for (int n = 0; n <= BACKUPS; ++n) {
      const auto& size_on_disk = sizes[static_cast<std::size_t>(n)];
      FUZZ_CHECK(size_on_disk.has_value() == (n == 0 || !model.files[n].empty()));
      if (!size_on_disk) continue;
      FUZZ_CHECK(*size_on_disk == model.sizes[n]);
      FUZZ_CHECK(model.sizes[n] < limit || model.files[n].size() == 1);
    }
  }
  if (written.empty()) return 0;

  // The records themselves, file by file.
  std::vector<std::string> on_disk;  // oldest first
  for (int n = BACKUPS; n >= 0; --n) {
    const fs::path path = file_name(dir, n);
    if (!fs::exists(path)) continue;
    const std::string text = vyrnak::fuzz::read_file(path);
    const std::vector<std::string> ids = record_ids(text);
    FUZZ_CHECK(ids.size() == model.files[n].size());
    for (std::size_t k = 0; k < ids.size(); ++k) FUZZ_CHECK(ids[k] == model.files[n][k].id);
    // Under the limit, unless the file holds a single record that is larger on its own.
    FUZZ_CHECK(text.size() < limit || ids.size() == 1);
    on_disk.insert(on_disk.end(), ids.begin(), ids.end());
  }
  // Nothing lost but the oldest records, beyond what five backups hold.
  FUZZ_CHECK(on_disk.size() <= written.size());
  FUZZ_CHECK(std::equal(on_disk.begin(), on_disk.end(), written.end() - on_disk.size()));
  FUZZ_CHECK(on_disk.back() == written.back());
  if (on_disk.size() < written.size())
    for (int n = 1; n <= BACKUPS; ++n) FUZZ_CHECK(fs::exists(file_name(dir, n)));
  return 0;
}
