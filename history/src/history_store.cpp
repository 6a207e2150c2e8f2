/*
 * Keeps translation records in an SQLite file with a full-text index that triggers hold in step
 * with the records table. open checks and migrates the file, renames a damaged one away and tries
 * once more; if that fails too, the store has a null db_ and its reading and writing methods
 * return at once with false or nothing. add cuts long texts, merges automatic runs and prunes
 * within one transaction, and list turns the typed words into an index query. The first failure
 * leaves a warning that take_new_warning hands out once.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "vyrnak/history.h"

namespace vyrnak::history {
namespace {

// "Vyrn" in the header's application id: a file of another program is never taken for ours.
constexpr int APPLICATION_ID = 0x5679726e;

// Each step takes the schema from version i to i + 1, in one transaction.
constexpr const char* MIGRATIONS[] = {
    // 0 → 1: the first schema. The full-text index reads its texts from records.
    "CREATE TABLE records("
    "  id INTEGER PRIMARY KEY,"
    "  time TEXT NOT NULL,"
    "  time_ms INTEGER NOT NULL,"
    "  action TEXT NOT NULL,"
    "  input TEXT NOT NULL,"
    "  output TEXT NOT NULL,"
    "  rune_style TEXT NOT NULL,"
    "  input_cut INTEGER NOT NULL DEFAULT 0,"
    "  output_cut INTEGER NOT NULL DEFAULT 0,"
    "  pinned INTEGER NOT NULL DEFAULT 0,"
    "  automatic INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX records_by_pin ON records(pinned, id);"
    "CREATE VIRTUAL TABLE records_text USING fts5(input, output, content='records',"
    "  content_rowid='id', tokenize='unicode61', prefix='2');"
    "CREATE TRIGGER records_added AFTER INSERT ON records BEGIN"
    "  INSERT INTO records_text(rowid, input, output) VALUES (new.id, new.input, new.output);"
    "END;"
    "CREATE TRIGGER records_removed AFTER DELETE ON records BEGIN"
    "  INSERT INTO records_text(records_text, rowid, input, output)"
    "    VALUES ('delete', old.id, old.input, old.output);"
    "END;"
    "CREATE TRIGGER records_changed AFTER UPDATE OF input, output ON records BEGIN"
    "  INSERT INTO records_text(records_text, rowid, input, output)"
    "    VALUES ('delete', old.id, old.input, old.output);"
    "  INSERT INTO records_text(rowid, input, output) VALUES (new.id, new.input, new.output);"
    "END;",
};
// A new migration is appended at the end and SCHEMA_VERSION raised with it; the entry at index i
// is run on files of version i.
static_assert(std::size(MIGRATIONS) == SCHEMA_VERSION);

// record_of reads these by position, so a change of order here must be made there and in the
// SELECT of list as well.
constexpr char RECORD_COLUMNS[] =
    "id, time, time_ms, action, input, output, rune_style, input_cut, output_cut, pinned, "
    "automatic";

// Owns one prepared statement and finalizes it on leaving the scope. If preparing fails, stmt_ is
// null and step reports SQLITE_ERROR, so callers can chain bind and run and test only the end
// result. Parameters count from 1, columns from 0.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  Statement& bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  // SQLITE_STATIC makes SQLite keep the pointer without a copy: the text must live unchanged until
  // the statement has been stepped. Never pass a temporary that ends before run.
  Statement& bind(int index, std::string_view text) {
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
  }
  // SQLITE_ROW or SQLITE_DONE on success.
  int step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // Only for statements that return no rows, since a row counts as failure here.
  bool run() { return step() == SQLITE_DONE; }
  std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  // The length comes from SQLite, not from a terminating zero, so a text with a zero byte inside
  // is kept whole. NULL becomes an empty string.
  std::string text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data != nullptr ? std::string(data, std::size_t(sqlite3_column_bytes(stmt_, column)))
                           : std::string();
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Returns the first column of the first row, and 0 when there is none. A failure therefore looks
// like a real 0 unless the caller passes status, which is SQLITE_ROW only when a value was read.
std::int64_t pragma_integer(sqlite3* db, const char* sql, int* status = nullptr) {
  Statement statement(db, sql);
  const int step = statement.step();
  if (status != nullptr) *status = statement ? step : sqlite3_errcode(db);
  return step == SQLITE_ROW ? statement.integer(0) : 0;
}

// Expects a statement that stands on a row with the columns in the order of RECORD_COLUMNS.
Record record_of(const Statement& row) {
  Record record;
  record.id = row.integer(0);
  record.time = row.text(1);
  record.time_ms = row.integer(2);
  record.action = row.text(3);
  record.input = row.text(4);
  record.output = row.text(5);
  record.rune_style = row.text(6);
  record.input_cut = row.integer(7) != 0;
  record.output_cut = row.integer(8) != 0;
  record.pinned = row.integer(9) != 0;
  record.automatic = row.integer(10) != 0;
  return record;
}

// Whether the file holds the current schema's tables with every column that is read.
bool schema_is_complete(sqlite3* db) {
  // LIMIT 0 reads no record: naming a missing column or table already fails while the statement is
  // prepared, and a good one steps straight to SQLITE_DONE.
  const std::string sql = std::string("SELECT ") + RECORD_COLUMNS + " FROM records LIMIT 0";
  Statement records(db, sql.c_str());
  Statement text(db, "SELECT rowid FROM records_text WHERE records_text MATCH 'x' LIMIT 0");
  return records && text && records.step() == SQLITE_DONE && text.step() == SQLITE_DONE;
}

// For file names, hence no colons: 1500 gives "19700101T000001Z".
std::string compact_time(std::int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// Renames path (and its write-ahead log) out of the way; the new name, or nothing.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& path) {
  const std::string base = path.string() + ".bad-" + compact_time(now_ms());
  std::filesystem::path target = base;
  std::error_code error;
  // Looks for a free name: first "h.db.bad-19700101T000001Z", then the same with "-1", "-2" and so
  // on, so that an earlier file set aside in the same second is not overwritten.
  for (int n = 1; std::filesystem::symlink_status(target, error).type() !=
                  std::filesystem::file_type::not_found;
       ++n)
    target = base + "-" + std::to_string(n);
  std::filesystem::rename(path, target, error);
  if (error) return std::nullopt;
  // A log left beside the old file must never be played into the new one.
  std::filesystem::rename(path.string() + "-wal", target.string() + "-wal", error);
  std::filesystem::remove(path.string() + "-shm", error);
  return target;
}

// The difference decides what open does: a damaged file is renamed and replaced by a new one, an
// unusable one stays where it is, since its content may be fine.
enum class Problem { none, damaged, unusable };

// SQLite's message, except for a file kept busy past the time-out: "database is locked" says
// nothing to the user.
std::string describe(sqlite3* db) {
  if (db == nullptr) return "out of memory";
  // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and
  // 517 & 0xff is 5, SQLITE_BUSY.
  const int primary = sqlite3_errcode(db) & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
    return "another program kept the file busy for too long";
  return sqlite3_errmsg(db);
}

// True when the content of the file is at fault, not the access to it. Extended codes count as
// well: SQLITE_CORRUPT_VTAB, 267, masks to 11, SQLITE_CORRUPT.
bool is_damage(int status) {
  const int primary = status & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT;
}

}  // namespace

std::string action_label(std::string_view action) {
  if (action == ACTION_BOTH) return "English → Vyrnak (Both)";
  if (action == ACTION_RUNES) return "English → Runes";
  if (action == ACTION_GLYPHS_TO_ENGLISH) return "Runes → English";
  if (action == ACTION_ROMAN_TO_ENGLISH) return "Vyrnak Roman → English";
  return std::string(action);
}

// Example: 1500 gives "1970-01-01T00:00:01.500Z". strftime knows no milliseconds, so they are
// appended at its end, n.
std::string iso_time(std::int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(unix_ms % 1000));
  return text;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Cuts without splitting a character. For "aé", bytes 61 C3 A9, and max_bytes 2, end starts on A9,
// a continuation byte, and moves back to C3, so the result is "a". The view points into the
// caller's text.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  // Back over continuation bytes to the lead byte of the sequence that does not fit.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Quotes each word so that FTS5 takes operators such as AND or a hyphen as plain text; strings
// side by side must all match. The input say "hi gives "say" """hi"*: the quote is doubled and the
// last word matches as a prefix. After a trailing blank the last word gets no star and must match
// whole.
std::string fts_query(std::string_view words) {
  std::string query;
  std::size_t i = 0;
  while (i < words.size()) {
    // One word: a run of bytes that are not ASCII blanks.
    while (i < words.size() && (words[i] == ' ' || (words[i] >= '\t' && words[i] <= '\r'))) ++i;
    const std::size_t start = i;
    while (i < words.size() && !(words[i] == ' ' || (words[i] >= '\t' && words[i] <= '\r'))) ++i;
    const std::string_view word = words.substr(start, i - start);
    // A word without a letter or digit holds nothing the index keeps.
    bool searchable = false;
    for (std::int32_t at = 0, size = static_cast<std::int32_t>(word.size()); at < size;) {
      UChar32 c;
      U8_NEXT(word.data(), at, size, c);
      // U8_NEXT sets c below zero for malformed UTF-8, which then does not count as a letter or
      // digit.
      if (c >= 0 && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK | U_GC_CO_MASK)) != 0)
        searchable = true;
    }
    if (!searchable) continue;
    if (!query.empty()) query += ' ';
    query += '"';
    for (const char ch : word) {
      if (ch == '"') query += '"';
      query += ch;
    }
    query += '"';
    if (i == words.size()) query += '*';  // the word being typed
  }
  return query;
}

HistoryStore::HistoryStore(std::filesystem::path path, Limits limits)
    : path_(std::move(path)), limits_(limits) {}

// Closing a null handle does nothing, so a store that could not be opened needs no special case.
HistoryStore::~HistoryStore() { sqlite3_close_v2(db_); }

// Records only the first failure, so a full disk does not produce a message for each record. Call
// it before a ROLLBACK, because describe reads the error of the connection's latest call.
void HistoryStore::fail(std::string_view what) {
  if (failed_once_) return;
  failed_once_ = true;
  std::string message = "The translation history cannot be kept";
  if (db_ != nullptr) {
    message += ": ";
    message += what;
    message += ": ";
    message += describe(db_);
  }
  message += ". Translations keep working.";
  if (warning_.empty()) warning_ = message;
}

// True at most once per store; warning_ itself keeps its text.
bool HistoryStore::take_new_warning(std::string& message) {
  if (warning_.empty() || warning_taken_) return false;
  warning_taken_ = true;
  message = warning_;
  return true;
}

// Runs several statements in order and stops at the first that fails, so a transaction begun in
// the same text can still be open afterwards.
bool HistoryStore::exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Always returns a store, even when the file cannot be used; opened_ and warning_ tell what
// happened. It may create, migrate or rename the file, which open_read_only does not do.
std::unique_ptr<HistoryStore> HistoryStore::open(const std::filesystem::path& path, Limits limits) {
  std::unique_ptr<HistoryStore> store(new HistoryStore(path, limits));
  std::string reason;
  const auto try_open = [&]() -> Problem {
    std::error_code error;
    // The link itself is examined, not its target: a symbolic link counts as not a regular file,
    // and setting it aside renames the link alone.
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() != std::filesystem::file_type::not_found) {
      if (status.type() != std::filesystem::file_type::regular) {
        reason = "it is not a file";
        return Problem::damaged;
      }
      // SQLite would take an empty file for a new database without complaint; here it is set
      // aside, so the user hears that the earlier content is gone.
      if (std::filesystem::file_size(path, error) == 0 && !error) {
        reason = "it is empty";
        return Problem::damaged;
      }
    }
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(path.string().c_str(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // SQLite usually hands back a handle even when opening fails. Storing it first lets describe
    // read the error and the loop below close it.
    store->db_ = db;
    if (opened != SQLITE_OK) {
      reason = describe(db);
      return Problem::unusable;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(limits.busy_timeout.count()));
    int step = SQLITE_OK;
    // The first real read: sqlite3_open_v2 does not look at the content, so a file that is no
    // database shows up here.
    const std::int64_t version = pragma_integer(db, "PRAGMA user_version", &step);
    if (step != SQLITE_ROW) {
      reason = describe(db);
      return is_damage(step) ? Problem::damaged : Problem::unusable;
    }
    const std::int64_t application = pragma_integer(db, "PRAGMA application_id");
    const std::int64_t tables = pragma_integer(db, "SELECT count(*) FROM sqlite_master");
    if (version > SCHEMA_VERSION) {
      reason = "it was written by a newer version (schema " + std::to_string(version) + ")";
      return Problem::damaged;
    }
    // Version 0 without tables is a file just created. Version 0 with tables, or a higher version
    // with another application id, belongs to some other program.
    if ((version == 0 && tables != 0) || (version != 0 && application != APPLICATION_ID)) {
      reason = "it is not a translation history";
      return Problem::damaged;
    }
    // Must come before the first migration, since SQLite cannot switch this on once tables exist
    // unless the file is vacuumed.
    if (version == 0) {
      // Freed pages go back to the file system as records are pruned.
      store->exec("PRAGMA auto_vacuum = INCREMENTAL");
    }
    const std::string mode = [&] {
      Statement wal(db, "PRAGMA journal_mode = WAL");
      return wal.step() == SQLITE_ROW ? wal.text(0) : std::string();
    }();
    if (mode != "wal") {
      reason = describe(db);
      return is_damage(sqlite3_errcode(db)) ? Problem::damaged : Problem::unusable;
    }
    // Each record is on the disk when its transaction ends, also across a power loss.
    store->exec("PRAGMA synchronous = FULL");
    if (limits.max_page_count > 0)
      store->exec(("PRAGMA max_page_count = " + std::to_string(limits.max_page_count)).c_str());
    // Each pass runs one migration. The version number and application id are set in the same
    // transaction as the tables, so a crash leaves the previous version complete and the next open
    // resumes from it. A new file goes from 0 to 1 with MIGRATIONS[0].
    for (std::int64_t step_from = version; step_from < SCHEMA_VERSION; ++step_from) {
      const std::string sql = std::string("BEGIN IMMEDIATE;") + MIGRATIONS[step_from] +
                              "PRAGMA user_version = " + std::to_string(step_from + 1) +
                              "; PRAGMA application_id = " + std::to_string(APPLICATION_ID) +
                              "; COMMIT;";
      if (!store->exec(sql.c_str())) {
        reason = describe(db);
        store->exec("ROLLBACK");
        return is_damage(sqlite3_errcode(db)) ? Problem::damaged : Problem::unusable;
      }
    }
    if (!schema_is_complete(db)) {
      reason = "its tables are not those of a translation history";
      return Problem::damaged;
    }
    return Problem::none;
  };

  // The second pass runs only after a damaged file was renamed, and then finds no file and creates
  // one. Damage in that pass is not renamed again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Problem problem = try_open();
    if (problem == Problem::none) return store;
    // The connection is closed before the file is renamed, so that SQLite does not go on using it
    // under its old name.
    sqlite3_close_v2(store->db_);
    store->db_ = nullptr;
    if (problem == Problem::damaged && attempt == 0) {
      if (const auto target = set_aside(path)) {
        store->opened_ = Opened::set_aside;
        store->warning_ = "The translation history " + path.string() + " could not be used (" +
                          reason + "). It was renamed to " + target->filename().string() +
                          " and a new history starts.";
        continue;
      }
      reason += "; it cannot be renamed";
    }
    // db_ is null from here on, and the methods test for that before they touch the database.
    store->opened_ = Opened::unusable;
    store->warning_ = "The translation history " + path.string() + " cannot be kept this time (" +
                      reason + "). Translations keep working.";
    return store;
  }
  return store;
}

// Opens an existing history without changing its schema or name. A path that is no regular file
// gives nullptr and leaves error untouched, so a caller can tell "no history yet" from a file that
// cannot be read.
std::unique_ptr<HistoryStore> HistoryStore::open_read_only(const std::filesystem::path& path,
                                                           std::string* error, Limits limits) {
  std::error_code missing;
  if (!std::filesystem::is_regular_file(path, missing)) return nullptr;
  const auto failed = [&](std::string why) -> std::unique_ptr<HistoryStore> {
    if (error != nullptr) *error = path.string() + ": " + std::move(why);
    return nullptr;
  };
  std::unique_ptr<HistoryStore> store(new HistoryStore(path, limits));
  if (sqlite3_open_v2(path.string().c_str(), &store->db_, SQLITE_OPEN_READONLY, nullptr) !=
      SQLITE_OK)
    return failed(describe(store->db_));
  sqlite3_busy_timeout(store->db_, static_cast<int>(limits.busy_timeout.count()));
  // A reader pages through the whole file as the user types a search: mapped, not read.
  store->exec("PRAGMA mmap_size = 268435456");
  int step = SQLITE_OK;
  const std::int64_t version = pragma_integer(store->db_, "PRAGMA user_version", &step);
  if (step != SQLITE_ROW) return failed(describe(store->db_));
  // Nothing can be migrated through a read-only connection, so a file without a schema is refused.
  if (version == 0) return failed("not a translation history");
  if (version > SCHEMA_VERSION)
    return failed("written by a newer version (schema " + std::to_string(version) + ")");
  if (pragma_integer(store->db_, "PRAGMA application_id") != APPLICATION_ID ||
      !schema_is_complete(store->db_))
    return failed("not a translation history");
  return store;
}

// Stores one finished translation. Returns false when the record was not kept; the transaction is
// then rolled back, including any pruning.
bool HistoryStore::add(NewRecord record) {
  if (db_ == nullptr) return false;
  if (record.time_ms == 0) record.time_ms = now_ms();
  for (auto [text, cut] : {std::pair{&record.input, &record.input_cut},
                           std::pair{&record.output, &record.output_cut}}) {
    // Two limits work together: a text up to whole_text_bytes is kept as it is, and a longer one
    // is cut to cut_text_bytes at most, on a character boundary.
    if (text->size() > limits_.whole_text_bytes) {
      text->resize(utf8_prefix(*text, limits_.cut_text_bytes).size());
      *cut = true;
    }
  }
  // IMMEDIATE takes the write lock at the start, so no other connection can add a record between
  // the look at the newest one below and the write.
  if (!exec("BEGIN IMMEDIATE")) {
    fail("a record could not be started");
    return false;
  }
  bool done = false;
  std::int64_t merge_into = 0;
  if (record.automatic) {
    // The automatic run before this one on the same text, still being typed: this one
    // replaces it.
    Statement last(db_,
                   "SELECT id, time_ms, input, action, automatic, pinned FROM records "
                   "ORDER BY id DESC LIMIT 1");
    // Only the newest record qualifies, and only if it is automatic, not pinned, of the same
    // action, not later than this one and inside the merge window. A pinned record is thus never
    // overwritten.
    if (last.step() == SQLITE_ROW && last.integer(4) != 0 && last.integer(5) == 0 &&
        last.text(3) == record.action && record.time_ms >= last.integer(1) &&
        record.time_ms - last.integer(1) < limits_.merge_window.count()) {
      const std::string before = last.text(2);
      const std::string_view now = record.input;
      // Either text may be the prefix: "hel" then "hello" is typing on, "hello" then "hell" is
      // deleting. "hello" then "help" gives a new record.
      if (now.starts_with(before) || std::string_view(before).starts_with(now))
        merge_into = last.integer(0);
    }
  }
  const std::string time = iso_time(record.time_ms);
  if (merge_into != 0) {
    // Keeps the id, and with it the place in the list. The update trigger swaps the old words for
    // the new ones in the index.
    Statement update(db_,
                     "UPDATE records SET time = ?1, time_ms = ?2, input = ?3, output = ?4, "
                     "rune_style = ?5, input_cut = ?6, output_cut = ?7 WHERE id = ?8");
    done = update.bind(1, time)
               .bind(2, record.time_ms)
               .bind(3, record.input)
               .bind(4, record.output)
               .bind(5, record.rune_style)
               .bind(6, std::int64_t(record.input_cut))
               .bind(7, std::int64_t(record.output_cut))
               .bind(8, merge_into)
               .run();
  } else {
    Statement insert(
        db_,
        "INSERT INTO records (time, time_ms, action, input, output, rune_style, "
        "input_cut, output_cut, automatic) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    done = insert.bind(1, time)
               .bind(2, record.time_ms)
               .bind(3, record.action)
               .bind(4, record.input)
               .bind(5, record.output)
               .bind(6, record.rune_style)
               .bind(7, std::int64_t(record.input_cut))
               .bind(8, std::int64_t(record.output_cut))
               .bind(9, std::int64_t(record.automatic))
               .run();
  }
  // Pruning shares the transaction, so the new record and the removal of the old ones are kept or
  // dropped together.
  if (done) done = prune();
  if (done) done = exec("COMMIT");
  if (!done) {
    fail("a record could not be written");
    exec("ROLLBACK");
  }
  return done;
}

// Applies the count limit, then the size limit, deleting the oldest unpinned records first. Runs
// inside the transaction of add and leaves commit or rollback to it.
bool HistoryStore::prune() {
  // With 5 unpinned records and a limit of 3, the inner LIMIT is 2 and the two lowest ids go.
  // max(0, ...) matters because SQLite reads a negative LIMIT as no limit, which would delete
  // every unpinned record.
  Statement over(db_,
                 "DELETE FROM records WHERE id IN (SELECT id FROM records WHERE pinned = 0 "
                 "ORDER BY id LIMIT max(0, (SELECT count(*) FROM records WHERE pinned = 0) - ?1))");
  if (!over.bind(1, static_cast<std::int64_t>(limits_.max_unpinned)).run()) return false;
  const std::int64_t page_size = pragma_integer(db_, "PRAGMA page_size");
  // Free pages are left out, so pages emptied by a deletion count at once, before the vacuum.
  // Otherwise the loop would see no progress.
  const auto used_bytes = [&] {
    return (pragma_integer(db_, "PRAGMA page_count") -
            pragma_integer(db_, "PRAGMA freelist_count")) *
           page_size;
  };
  bool freed = false;
  while (used_bytes() > limits_.max_file_bytes) {
    const std::int64_t unpinned =
        pragma_integer(db_, "SELECT count(*) FROM records WHERE pinned = 0");
    if (unpinned == 0) break;  // pinned records stay, whatever their size
    Statement oldest(db_,
                     "DELETE FROM records WHERE id IN (SELECT id FROM records WHERE pinned = 0 "
                     "ORDER BY id LIMIT ?1)");
    // Deletes in steps of a 64th: 100 of 6400 records, but at least 1, since 10 / 64 is 0 and the
    // loop would never end.
    if (!oldest.bind(1, std::max<std::int64_t>(1, unpinned / 64)).run()) return false;
    freed = true;
  }
  if (freed) exec("PRAGMA incremental_vacuum");
  return true;
}

// Newest first. A blank search lists everything, and preview_chars 0 returns the texts whole;
// otherwise substr cuts them by characters, not bytes. An SQL failure ends the list early without
// a message.
std::vector<Record> HistoryStore::list(std::string_view search, std::size_t preview_chars) const {
  std::vector<Record> records;
  if (db_ == nullptr) return records;
  const std::string query = fts_query(search);
  if (query.empty() && !search.empty() &&
      search.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos)
    return records;  // only marks and punctuation: nothing can match
  // Straight from the index, newest first, when there are words: the index gives its rows in
  // rowid order without a sort.
  std::string sql =
      "SELECT r.id, r.time, r.time_ms, r.action, "
      "CASE WHEN ?1 > 0 THEN substr(r.input, 1, ?1) ELSE r.input END, "
      "CASE WHEN ?1 > 0 THEN substr(r.output, 1, ?1) ELSE r.output END, "
      "r.rune_style, r.input_cut, r.output_cut, r.pinned, r.automatic FROM ";
  sql += query.empty() ? "records r ORDER BY r.id DESC"
                       : "records_text t JOIN records r ON r.id = t.rowid "
                         "WHERE records_text MATCH ?2 ORDER BY t.rowid DESC";
  Statement rows(db_, sql.c_str());
  rows.bind(1, static_cast<std::int64_t>(preview_chars));
  // ?2 stands in the SQL only when there is a query.
  if (!query.empty()) rows.bind(2, query);
  while (rows.step() == SQLITE_ROW) records.push_back(record_of(rows));
  return records;
}

// An unknown id and a failed read both give an empty optional.
std::optional<Record> HistoryStore::get(std::int64_t id) const {
  if (db_ == nullptr) return std::nullopt;
  const std::string sql = std::string("SELECT ") + RECORD_COLUMNS + " FROM records WHERE id = ?1";
  Statement row(db_, sql.c_str());
  if (row.bind(1, id).step() != SQLITE_ROW) return std::nullopt;
  return record_of(row);
}

std::size_t HistoryStore::count() const {
  if (db_ == nullptr) return 0;
  return static_cast<std::size_t>(pragma_integer(db_, "SELECT count(*) FROM records"));
}

// True means the statement ran, also when no record has this id. Unpinning does not prune; the
// limits apply again at the next add.
bool HistoryStore::set_pinned(std::int64_t id, bool pinned) {
  if (db_ == nullptr) return false;
  Statement update(db_, "UPDATE records SET pinned = ?1 WHERE id = ?2");
  const bool done = update.bind(1, std::int64_t(pinned)).bind(2, id).run();
  if (!done) fail("a record could not be pinned");
  return done;
}

bool HistoryStore::remove(std::int64_t id) {
  if (db_ == nullptr) return false;
  Statement remove(db_, "DELETE FROM records WHERE id = ?1");
  const bool done = remove.bind(1, id).run();
  if (!done) fail("a record could not be deleted");
  return done;
}

// The steps depend on their order: VACUUM cannot run inside a transaction, so COMMIT comes first.
// After that point false can mean that the records are gone but the file was not rewritten, and
// the ROLLBACK then has nothing to undo.
bool HistoryStore::clear(bool pinned_too) {
  if (db_ == nullptr) return false;
  // The index is built again from what is left, so that no deleted word stays in it; then
  // the file is written anew and the log emptied, so that no deleted text stays on the disk.
  const bool done =
      exec("BEGIN IMMEDIATE") &&
      exec(pinned_too ? "DELETE FROM records" : "DELETE FROM records WHERE pinned = 0") &&
      exec("INSERT INTO records_text(records_text) VALUES ('rebuild')") && exec("COMMIT") &&
      exec("VACUUM") && exec("PRAGMA wal_checkpoint(TRUNCATE)");
  if (!done) {
    fail("the history could not be cleared");
    exec("ROLLBACK");
  }
  return done;
}

}  // namespace vyrnak::history
