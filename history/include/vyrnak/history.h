// The translation history: history.sqlite in the program directory, one record for each
// finished translation, searchable on both sides (full-text, Roman words and runes alike),
// pinnable and exportable. No Qt here: vyrnak-cli reads the same file.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vyrnak::history {

inline constexpr char HISTORY_FILE[] = "history.sqlite";
// The schema this build writes; older files are migrated step by step, newer ones set aside.
inline constexpr int SCHEMA_VERSION = 1;

// The action keys kept in the file and written by the exports.
inline constexpr char ACTION_BOTH[] = "english_to_both";
inline constexpr char ACTION_RUNES[] = "english_to_runes";
inline constexpr char ACTION_GLYPHS_TO_ENGLISH[] = "glyphs_to_english";
inline constexpr char ACTION_ROMAN_TO_ENGLISH[] = "roman_to_english";
// The button text of an action key (the key itself when unknown).
std::string action_label(std::string_view action);

struct Limits {
  std::size_t max_unpinned = 10'000;
  std::int64_t max_file_bytes = std::int64_t(256) << 20;
  std::size_t whole_text_bytes = std::size_t(1) << 20;  // kept whole up to this size
  std::size_t cut_text_bytes = std::size_t(64) << 10;   // what a larger text keeps
  std::chrono::milliseconds busy_timeout{5'000};
  std::chrono::milliseconds merge_window{5'000};  // automatic runs closer than this merge
  // A file that cannot grow past this many pages, as on a full disk (0: no such limit).
  std::int64_t max_page_count = 0;
};

struct NewRecord {
  std::string action;  // one of the ACTION_ keys
  std::string input;
  std::string output;
  std::string rune_style;
  bool automatic = false;  // a translate-as-you-type run
  // Set by the store (or the writer) when a text over the bound was cut.
  bool input_cut = false;
  bool output_cut = false;
  // Unix time in milliseconds; 0 takes the clock's.
  std::int64_t time_ms = 0;
};

struct Record {
  std::int64_t id = 0;
  std::string time;  // UTC ISO 8601, "2026-12-21T06:21:31.123Z"
  std::int64_t time_ms = 0;
  std::string action;
  std::string input;
  std::string output;
  std::string rune_style;
  bool input_cut = false;
  bool output_cut = false;
  bool pinned = false;
  bool automatic = false;
};

// "2026-12-21T06:21:31.123Z".
std::string iso_time(std::int64_t unix_ms);
std::int64_t now_ms();

// The first max_bytes of text, cut back to the start of a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

// The full-text query for the words a user typed: every word must appear, the last one as a
// prefix (the list filters while the user types). Empty when nothing searchable was typed.
std::string fts_query(std::string_view words);

struct Connection {
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Closer> db;
};

class HistoryStore {
 public:
  // What happened when the file was opened for writing.
  enum class Opened {
    ready,      // an existing history, or a new one
    set_aside,  // a damaged or foreign file was renamed to history.sqlite.bad-<time>
    unusable,   // no history this run (read-only folder, full disk, ...): nothing is kept
  };

  // Opens or creates path for writing; a damaged, foreign, newer or empty file is renamed
  // and a new history starts. Never throws; warning() says what went wrong.
  static std::unique_ptr<HistoryStore> open(const std::filesystem::path& path, Limits limits = {});
  // Opens an existing file read-only (it is never changed); nothing when it is missing or
  // not a history of this or an older schema (error says why, when there is a file).
  static std::unique_ptr<HistoryStore> open_read_only(const std::filesystem::path& path,
                                                      std::string* error = nullptr,
                                                      Limits limits = {});

  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  Opened opened() const { return opened_; }
  bool usable() const { return db_ != nullptr; }
  const std::filesystem::path& path() const { return path_; }
  // What went wrong first (set aside, unusable, a failed write); empty when nothing did.
  const std::string& warning() const { return warning_; }
  // The warning once: true the first time there is one to show.
  bool take_new_warning(std::string& message);

  // One transaction: the record (an automatic run may replace the automatic record before
  // it), then the oldest unpinned records beyond the bounds. False when it could not be kept.
  bool add(NewRecord record);

  // Newest first. search: the words of fts_query (empty: every record). Without texts,
  // each side is cut to its first preview_chars characters (0: whole).
  std::vector<Record> list(std::string_view search = {}, std::size_t preview_chars = 0) const;
  std::optional<Record> get(std::int64_t id) const;
  std::size_t count() const;

  bool set_pinned(std::int64_t id, bool pinned);
  bool remove(std::int64_t id);
  // Deletes every unpinned record (every record with pinned_too) and rewrites the file so
  // that nothing of the deleted texts stays in it.
  bool clear(bool pinned_too);

 private:
  HistoryStore(std::filesystem::path path, Limits limits);
  bool exec(const char* sql);
  bool prune();
  void fail(std::string_view what);

  std::filesystem::path path_;
  Limits limits_;
  sqlite3* db_ = nullptr;
  Opened opened_ = Opened::ready;
  std::string warning_;
  bool warning_taken_ = false;
  bool failed_once_ = false;
};

// Keeps records on a thread of its own with its own connection, so that an action never
// waits for the disk. Jobs run in order.
class HistoryWriter {
 public:
  // Called on the writer's thread: after the store was opened, and after each job.
  using Notify = std::function<void()>;
  HistoryWriter(std::filesystem::path path, Limits limits = {}, Notify on_change = {});
  ~HistoryWriter();  // finishes the queued jobs

  // Texts over the bound are cut here, so that the queue never holds more than that.
  void add(NewRecord record);
  void post(std::function<void(HistoryStore&)> job);
  // Waits until every job posted so far has run.
  void flush();
  // The warning not shown yet (first call only), after the store was opened.
  bool take_new_warning(std::string& message);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writing records out, for flash-card programs (CSV) and for tools (JSON Lines).
enum class ExportFormat { csv, jsonl };
// The Output of an action split into the columns of the CSV export.
struct VyrnakSides {
  std::string english;
  std::string roman;
  std::string glyphs;
};
VyrnakSides sides_of(const Record& record);
void write_records(const std::vector<Record>& records, ExportFormat format, std::ostream& out);
// Through a temporary file renamed over path; the number written, or nothing (error says why).
std::optional<std::size_t> export_records(const std::vector<Record>& records, ExportFormat format,
                                          const std::filesystem::path& path,
                                          std::string* error = nullptr);

}  // namespace vyrnak::history
