/*
 * Turns history records into CSV or one JSON object per line and writes them to a file. sides_of
 * sorts a record's two texts into English, Roman and glyphs for the CSV columns, while the JSON
 * branch writes input and output as stored. export_records fills a file beside the target through
 * write_records and renames it over the target once the stream has flushed without an error.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>

#include "vyrnak/history.h"
#include "vyrnak/json_text.h"

namespace vyrnak::history {
namespace {

constexpr std::string_view ROMAN_HEADING = "[Vyrnak Roman]\n";
constexpr std::string_view GLYPHS_HEADING = "[Vyrnak Glyphs]\n";

// Compares the first two bytes of a three-byte sequence: ᚠ is E1 9A A0 and matches at once.
// Writing the bound as i + 2 < size() keeps the unsigned arithmetic from wrapping on texts shorter
// than two bytes.
bool holds_runes(std::string_view text) {
  // U+16A0 to U+16FF: E1 9A A0 to E1 9B BF in UTF-8.
  for (std::size_t i = 0; i + 2 < text.size(); ++i)
    if (static_cast<unsigned char>(text[i]) == 0xE1 &&
        (static_cast<unsigned char>(text[i + 1]) == 0x9A ||
         static_cast<unsigned char>(text[i + 1]) == 0x9B))
      return true;
  return false;
}

// Doubles each quote inside the field, so say "hi" becomes "say ""hi""". Commas and line breaks
// need no escape between the outer quotes.
void write_csv_field(std::ostream& out, std::string_view field) {
  out << '"';
  for (const char ch : field) {
    if (ch == '"') out << '"';
    out << ch;
  }
  out << '"';
}

}  // namespace

VyrnakSides sides_of(const Record& record) {
  VyrnakSides sides;
  if (record.action == ACTION_BOTH) {
    sides.english = record.input;
    // "[Vyrnak Roman]\n<roman>\n\n[Vyrnak Glyphs]\n<glyphs>\n"; a block may lack either part.
    std::string_view block = record.output;
    // With Roman "ab" and glyphs "cd", the final line feed goes first, the mark then splits off
    // "cd", and removing the Roman heading leaves "ab". A block without either heading ends up
    // whole in roman.
    if (block.ends_with('\n')) block.remove_suffix(1);
    std::string_view glyphs_part;
    const std::string glyphs_mark = "\n\n" + std::string(GLYPHS_HEADING);
    if (const std::size_t at = block.rfind(glyphs_mark); at != std::string_view::npos) {
      glyphs_part = block.substr(at + glyphs_mark.size());
      block = block.substr(0, at);
    } else if (block.starts_with(GLYPHS_HEADING)) {
      // Without a Roman part no blank line precedes the glyphs heading, so the search for the mark
      // above cannot find it.
      glyphs_part = block.substr(GLYPHS_HEADING.size());
      block = {};
    }
    if (block.starts_with(ROMAN_HEADING)) block.remove_prefix(ROMAN_HEADING.size());
    sides.roman = std::string(block);
    sides.glyphs = std::string(glyphs_part);
  } else if (record.action == ACTION_RUNES) {
    sides.english = record.input;
    sides.glyphs = record.output;
  } else if (record.action == ACTION_ROMAN_TO_ENGLISH) {
    sides.english = record.output;
    sides.roman = record.input;
  } else {
    // Runes → English: the input is runes, or (without any) Roman text read as it stands.
    sides.english = record.output;
    (holds_runes(record.input) ? sides.glyphs : sides.roman) = record.input;
  }
  return sides;
}

void write_records(const std::vector<Record>& records, ExportFormat format, std::ostream& out) {
  if (format == ExportFormat::csv) {
    // RFC 4180: CR LF between records, every field quoted.
    out << "time,action,english,vyrnak_roman,vyrnak_glyphs\r\n";
    for (const Record& record : records) {
      const VyrnakSides sides = sides_of(record);
      for (const std::string_view field :
           {std::string_view(record.time), std::string_view(record.action),
            std::string_view(sides.english), std::string_view(sides.roman),
            std::string_view(sides.glyphs)}) {
        // Compares addresses, not contents: only the first field points into record.time, so an
        // empty or equal text in a later column still gets its comma.
        if (field.data() != record.time.data()) out << ',';
        write_csv_field(out, field);
      }
      out << "\r\n";
    }
    return;
  }
  for (const Record& record : records) {
    Json line = Json::object();
    line.set("time", Json::string(record.time));
    line.set("action", Json::string(record.action));
    line.set("input", Json::string(record.input));
    line.set("output", Json::string(record.output));
    line.set("rune_style", Json::string(record.rune_style));
    line.set("input_cut", Json::boolean(record.input_cut));
    line.set("output_cut", Json::boolean(record.output_cut));
    line.set("pinned", Json::boolean(record.pinned));
    line.set("automatic", Json::boolean(record.automatic));
    out << write_json_text(line) << '\n';
  }
}

std::optional<std::size_t> export_records(const std::vector<Record>& records, ExportFormat format,
                                          const std::filesystem::path& path, std::string* error) {
  const auto failed = [&](const std::string& why) -> std::optional<std::size_t> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  // Same directory as the target, so the rename stays within one file system. For "a.csv" this is
  // "a.csv.part"; a leftover from an earlier run is truncated.
  std::filesystem::path temporary = path;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return failed("cannot write " + temporary.string());
    write_records(records, format, out);
    // Buffered bytes may fail only when they are written out, so the stream is tested after the
    // flush.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      return failed("cannot write " + temporary.string() + " (is the disk full?)");
    }
  }
  // On the disk before it takes the name, so that a crash leaves the old file or the new one.
  if (const int fd = ::open(temporary.c_str(), O_RDONLY); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  std::error_code renamed;
  // Replaces an existing target in one step; if that fails, the old file is still there and the
  // temporary one is removed.
  std::filesystem::rename(temporary, path, renamed);
  if (renamed) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return failed("cannot write " + path.string() + ": " + renamed.message());
  }
  return records.size();
}

}  // namespace vyrnak::history
