// A history file of n records for the benchmarks: English sentences, their Roman text and
// runes, as the "English → Vyrnak (Both)" action keeps them, written in one transaction.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "vyrnak/history.h"
#include "vyrnak/translator.h"

namespace vyrnak::bench {

// Draws words with a linear congruential generator that wraps at 64 bits. The caller owns the
// state, which moves on with each word, so successive calls continue one repeatable sequence.
inline std::string bench_sentence(std::uint64_t& state, int words) {
  static const char* const pool[] = {
      "the",   "old",      "power",   "speaks",  "of",     "law",       "and",      "order",
      "truth", "guard",    "night",   "beware",  "chaos",  "lost",      "words",    "stranger",
      "walks", "through",  "silent",  "halls",   "where",  "balance",   "justice",  "sleep",
      "under", "stone",    "essence", "will",    "intent", "mountains", "remember", "every",
      "name",  "darkness", "flame",   "journey", "river",  "shadow",    "crown",    "winter"};
  std::string text;
  for (int i = 0; i < words; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    if (i > 0) text += ' ';
    // The low bits of such a generator repeat after short periods, so the upper 31 pick one of the
    // 40 words.
    text += pool[(state >> 33) % (sizeof pool / sizeof pool[0])];
  }
  return text + ".";
}

inline void write_history_file(const std::filesystem::path& path, std::size_t records) {
  std::filesystem::remove(path);
  history::HistoryStore::open(path);  // the schema
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open");
  // Without one transaction around the loop, each insert would commit by itself, which is far
  // slower.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO records (time, time_ms, action, input, output, rune_style) "
                     "VALUES (?1, ?2, 'english_to_both', ?3, ?4, 'standard')",
                     -1, &insert, nullptr);
  // A fixed seed gives the same sentences in each run; the times differ, as they count back from
  // now.
  std::uint64_t state = 42;
  const vyrnak::Options options{{"rune_style", "standard"}};
  // Records lie one minute apart and the last is a minute old: 10,000 of them reach back almost
  // seven days.
  const std::int64_t start_ms = history::now_ms() - std::int64_t(records) * 60'000;
  for (std::size_t i = 0; i < records; ++i) {
    // Lengths cycle from 8 to 32 words.
    const std::string input = bench_sentence(state, 8 + int(i % 25));
    const std::string output =
        vyrnak::output_block(vyrnak::translate_to_vyrnak_with_chant(input, &options));
    const std::int64_t at = start_ms + std::int64_t(i) * 60'000;
    const std::string time = history::iso_time(at);
    // SQLITE_TRANSIENT makes SQLite copy the text, as the bindings outlast the strings of this
    // iteration.
    sqlite3_bind_text(insert, 1, time.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, at);
    sqlite3_bind_text(insert, 3, input.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, output.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert);
    // A stepped statement must be reset before it can take new values.
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  // The checkpoint has to follow the commit, as it cannot run inside the transaction. In WAL mode
  // it moves the records into the main file and empties the log.
  sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace vyrnak::bench
