/*
 * Carries one command line from its arguments to an exit status. Checking, history and pictures go
 * to commands of their own; what remains is parsed, its inputs are joined into one text, validated
 * as UTF-8 and handed to the translator, which feeds the output stream. The thread count from
 * --jobs goes along to reading, validation and the translations that accept it. Expected failures
 * come back as values with a message, and standard exceptions become a status in the outermost
 * call. The picture command shares the reading and validation through read_input.
 */
#include "vyrnak/cli/run.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "messages.h"
#include "vyrnak/cli/check_command.h"
#include "vyrnak/cli/explain_lines.h"
#include "vyrnak/cli/fd_stream.h"
#include "vyrnak/cli/history_command.h"
#include "vyrnak/cli/read_input.h"
#include "vyrnak/cli/render_command.h"
#include "vyrnak/text.h"
#include "vyrnak/translator.h"
#include "vyrnak/version.h"

namespace vyrnak::cli {
namespace {

// The limits of the --render options and the exit statuses are spelled out by hand, so a change to
// set_option or status_of has to be repeated in this text.
constexpr std::string_view HELP =
    "Usage: vyrnak-cli [OPTION]... [FILE]...\n"
    "Translate English into Vyrnak, or Vyrnak back into English.\n"
    "Reads the FILEs in order, or standard input when there is none (\"-\" names it), as UTF-8.\n"
    "\n"
    "With no option, English becomes Vyrnak: the block \"[Vyrnak Roman]\" with the Roman text,\n"
    "an empty line, \"[Vyrnak Glyphs]\" with the runes, ending in one line feed.\n"
    "\n"
    "  --glyphs            English to runes: the glyph text alone\n"
    "  --to-english        Runes to English: the English text\n"
    "  --mode MODE         with --to-english: auto (runes anywhere choose the glyph way,\n"
    "                      the default), english (read the input as English) or glyphs\n"
    "  --from-roman        Vyrnak Roman to English: the English text\n"
    "  --explain           English to Vyrnak, explained: JSON Lines, one object for each\n"
    "                      piece of the text with \"english\", \"roman\", \"glyphs\",\n"
    "                      \"source\" (phrase, remembered, common, lexicon, mutation or\n"
    "                      text), \"key\" or \"steps\" where they apply, \"marks\" (stress,\n"
    "                      bind, drift) and \"back\" (what the Roman gives back in English)\n"
    "  --jobs N            translate large English texts on N threads (at least 1;\n"
    "                      the default is one per hardware thread; --explain keeps to one)\n"
    "  --check [--strict] [FILE]...\n"
    "                      check the dictionaries and config.json instead of translating:\n"
    "                      vyrnak/remembered_words.json, vyrnak/common_words.json and\n"
    "                      config.json beside the program, or the FILEs, whose names must be\n"
    "                      one of these three; findings as FILE:LINE:COLUMN: error|warning: ...\n"
    "  --strict            with --check: warnings fail the check too (exit status 65)\n"
    "  --render svg|png|pdf -o FILE\n"
    "                      English to a picture: the translation drawn as outlines of the\n"
    "                      rune font beside the program (other fonts only for what it lacks)\n"
    "                      into FILE (\"-\": standard output), by way of a temporary file\n"
    "                      beside it; a picture beyond 20000 px on a side or 200 megapixels\n"
    "                      is refused. The options of --render, lengths in pixels:\n"
    "    --layer glyphs|roman|both\n"
    "                      the runes (the default), the Roman text, or both, the Roman text\n"
    "                      above the runes\n"
    "    --size PX         the font size, 1 to 10000 (default 48)\n"
    "    --width PX        the widest a line may be, 1 to 20000 (default 1200): lines wrap\n"
    "                      between words, inside a word only when it alone is wider; the\n"
    "                      picture is as wide as its widest line and the margins\n"
    "    --margin PX       blank space on every side, 0 to 10000 (default 24)\n"
    "    --line-spacing F  from baseline to baseline in font sizes, 0.5 to 10 (default 1.25)\n"
    "    --color #RRGGBB   the colour of the text (default #000000)\n"
    "    --background #RRGGBB|transparent\n"
    "                      the colour behind it (default #FFFFFF)\n"
    "    --align left|center|right\n"
    "                      each line within the widest (default left)\n"
    "  --history [--search WORDS] [--format csv|jsonl]\n"
    "                      write the translation history kept beside the program\n"
    "                      (history.sqlite), newest first, instead of translating; the file\n"
    "                      is only read. --search keeps the records holding every one of\n"
    "                      the WORDS (English, Roman or runes; the last may be a word's\n"
    "                      start). csv (the default): the header\n"
    "                      time,action,english,vyrnak_roman,vyrnak_glyphs; jsonl: one\n"
    "                      object a line with every field. No history writes nothing\n"
    "  --help              show this help and stop\n"
    "  --version           show the version and stop\n"
    "\n"
    "--glyphs, --to-english and --from-roman write their text as it is, with no line feed\n"
    "added: it ends the way the input ends.\n"
    "\n"
    "Exit status: 0 done, 64 bad usage, 65 input that is not valid UTF-8,\n"
    "66 an input that cannot be read, 70 an internal failure (such as too little memory;\n"
    "when part of the output was written, standard error says how many bytes of it are\n"
    "valid), 74 standard output that cannot be written.\n"
    "With --history: 0 also when there is no history.\n"
    "With --check: 0 no errors, 65 a file with an error (the program ignores all of it),\n"
    "66 a file that cannot be read.\n"
    "With --render: 64 also for a bad option value, 65 also for a character that no font\n"
    "has or a picture too large, 66 also for a rune font that cannot be read, 74 for a\n"
    "picture that cannot be written.\n";

// kBoth has no option of its own: action_of does not return it, and run_command falls back to it
// when no action was given.
enum class Action { kBoth, kGlyphs, kToEnglish, kFromRoman, kExplain };

// What parse found, before anything is read. The action stays empty rather than defaulting to
// kBoth, so that a second, different action can be told from the first one.
struct Command {
  bool help = false;
  bool version = false;
  bool check = false;  // --check or --strict, here only beside --help or --version
  std::optional<Action> action;
  std::optional<std::string> mode;
  unsigned jobs = 0;               // 0: one thread per hardware thread
  std::vector<std::string> files;  // "-" is standard input
};

// Carries the message back to run_command, which prints it with the pointer to --help and gives
// EXIT_USAGE before any input is opened.
struct UsageError {
  std::string message;
};

// An empty result means the argument is no action, and parse goes on to try the options after it.
std::optional<Action> action_of(std::string_view arg) {
  if (arg == "--glyphs") return Action::kGlyphs;
  if (arg == "--to-english") return Action::kToEnglish;
  if (arg == "--from-roman") return Action::kFromRoman;
  if (arg == "--explain") return Action::kExplain;
  return std::nullopt;
}

// The value of --jobs: a whole number from 1 up, in decimal digits only, leading zeros
// or none.
std::optional<unsigned> jobs_of(std::string_view value) {
  constexpr unsigned kMostJobs = 4096;
  if (value.empty()) return std::nullopt;
  unsigned jobs = 0;
  for (const char ch : value) {
    if (ch < '0' || ch > '9') return std::nullopt;
    jobs = jobs * 10 + static_cast<unsigned>(ch - '0');
    // The test after each digit keeps the number small: at most 4096 * 10 + 9 = 40969 is ever
    // computed, however long the value is. "0004" gives 4.
    if (jobs > kMostJobs) return std::nullopt;  // before it could overflow
  }
  // Zero is refused because Command uses it for one thread per hardware thread, the meaning of
  // leaving --jobs out.
  if (jobs == 0 || jobs > kMostJobs) return std::nullopt;
  return jobs;
}

// Parses the arguments; a UsageError names what is wrong.
std::variant<Command, UsageError> parse(std::span<const std::string> args) {
  Command command;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Being first, this test makes everything after "--" a file, even "--help" or a second "--". A
    // single "-" is a file as well and later means standard input.
    if (options_done || arg == "-" || !arg.starts_with("-")) {
      command.files.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help") {
      command.help = true;
    } else if (arg == "--version") {
      command.version = true;
    } else if (arg == "--check" || arg == "--strict") {
      command.check = true;
    } else if (const std::size_t taken = render_arguments_at(args, i)) {
      i += taken - 1;  // here only beside --help or --version
    } else if (const auto action = action_of(arg)) {
      // Repeating the same action is accepted; "--glyphs --glyphs" passes, "--glyphs --explain"
      // does not.
      if (command.action && *command.action != *action)
        return UsageError{"--glyphs, --to-english, --from-roman and --explain exclude one another"};
      command.action = action;
    } else if (arg == "--mode" || arg.starts_with("--mode=")) {
      std::string value;
      if (arg == "--mode") {
        if (i + 1 == args.size())
          return UsageError{"--mode needs a value: auto, english or glyphs"};
        value = args[++i];
      } else {
        value = arg.substr(std::string_view("--mode=").size());
      }
      // Letter case does not matter, as in the translator itself; blanks do.
      const std::string lower = text::to_lower(text::to_valid_utf8(value));
      if (lower != "auto" && lower != "english" && lower != "glyphs")
        return UsageError{"unknown mode '" + text::to_valid_utf8(value) +
                          "' (auto, english or glyphs)"};
      // The value is kept as typed; the lowered copy served the comparison alone.
      command.mode = value;
    } else if (arg == "--jobs" || arg.starts_with("--jobs=")) {
      if (arg == "--jobs" && i + 1 == args.size())
        return UsageError{"--jobs needs a number of threads, 1 or more"};
      const std::string value =
          arg == "--jobs" ? args[++i] : arg.substr(std::string_view("--jobs=").size());
      const auto jobs = jobs_of(value);
      if (!jobs)
        return UsageError{"--jobs needs a number of threads from 1 to 4096, not '" +
                          text::to_valid_utf8(value) + "'"};
      command.jobs = *jobs;
    } else {
      return UsageError{"unknown option '" + text::to_valid_utf8(arg) + "'"};
    }
  }
  // Checked after the loop, since --mode may come before --to-english. An empty action also
  // differs from kToEnglish, so --mode by itself is refused. Beside --help or --version nothing is
  // translated and the mismatch is let pass.
  if (command.mode && command.action != Action::kToEnglish && !command.help && !command.version)
    return UsageError{"--mode goes with --to-english"};
  if (command.check && !command.help && !command.version)
    return UsageError{"--strict goes with --check"};
  return command;
}

// The status is the exit status that run_command returns and read_input passes on in its
// InputFailure.
struct InputError {
  int status;
  std::string message;
};

// strerror may reuse its buffer on the next call, so the text is returned as a copy.
std::string describe_errno(int error) { return std::strerror(error); }

// Makes room for `bytes` more at the end of into. The pages of a large room are given
// memory at once, on up to `jobs` threads (0: one per hardware thread), rather than one at
// a time as the reading reaches them; where the system cannot, they are given as before.
void make_room(std::string& into, std::size_t bytes, unsigned jobs) {
  into.reserve(into.size() + bytes);
  constexpr std::size_t kFrom = std::size_t{4} << 20;
  if (bytes < kFrom) return;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(into.data() + into.size());
  // The range is narrowed to whole pages inside the new room: with pages of 4096 bytes a start of
  // 10000 is rounded up to 12288, and the end is rounded down. The partial pages at the edges get
  // their memory when the bytes are written.
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t last = (start + bytes) / page * page;
  if (last <= first) return;
  // More than a few threads only wait on one another in the system.
  constexpr unsigned kMostThreads = 4;
  // hardware_concurrency may answer 0; raising it to 1 keeps the upper bound of the clamp below
  // from falling under its lower bound, which would be undefined.
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts =
      std::clamp<std::size_t>((last - first) / kFrom, 1, std::min(jobs, kMostThreads));
  // A part has to begin on a page boundary for madvise, so the step is rounded up to whole pages.
  // A range of 2501 pages in 2 parts has a step of 1251 pages, and the cut at last leaves 1250 for
  // the second.
  const std::uintptr_t step = ((last - first) / parts + page - 1) / page * page;
  const auto populate = [](std::uintptr_t begin, std::uintptr_t end) {
    // The result is ignored on purpose: populating changes speed, not content, and a page left out
    // is supplied by the system on first write.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t k = 1; k < parts; ++k)
      threads.emplace_back(populate, first + k * step, std::min(last, first + (k + 1) * step));
  } catch (const std::system_error&) {
    // Fewer threads: the pages that none of them took are given as the reading goes.
  }
  // The calling thread takes the first part itself, so with one part no thread is started.
  populate(first, std::min(last, first + step));
  for (std::thread& thread : threads) thread.join();
}

// Appends the next `bytes` bytes of the regular file fd, read in parts side by side
// straight into place, and leaves the file offset after them, as reading would. False,
// with into and the offset as they were, when the file is not that long any more or a part
// cannot be read: the caller then reads as usual.
bool read_file_in_parts(int fd, std::string& into, std::size_t bytes, unsigned jobs) {
  constexpr std::size_t kFrom = std::size_t{4} << 20;
  // The system copies from its cache on a few threads at most before they wait on it.
  constexpr unsigned kMostThreads = 4;
  if (bytes < kFrom) return false;
  // A pipe or terminal has no offset and fails here, which sends the caller to ordinary reading.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  if (jobs == 0) jobs = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t parts = std::clamp<std::size_t>(bytes / kFrom, 1, std::min(jobs, kMostThreads));
  const std::size_t old_size = into.size();
  // The string gets its final length before the threads start; they write through base into
  // separate ranges, and any later change of length has to wait until they are joined, as it could
  // move the memory.
  into.resize(old_size + bytes);
  char* const base = into.data() + old_size;
  // Rounded up so that the parts cover everything: 10485761 bytes in 2 parts give a step of
  // 5242881, and the second part is one byte shorter.
  const std::size_t step = (bytes + parts - 1) / parts;
  // One char for each part, not a vector<bool>, whose packed bits could not be written from
  // several threads without a data race.
  std::vector<char> whole(parts, 0);
  const auto read_part = [&](std::size_t k) {
    const std::size_t begin = std::min(bytes, k * step);
    const std::size_t end = std::min(bytes, begin + step);
    for (std::size_t done = begin; done < end;) {
      // pread takes its position as an argument and leaves the shared file offset alone, so the
      // parts do not disturb one another. It may return less than asked, hence the loop.
      const ssize_t got = ::pread(fd, base + done, end - done, at + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      // Zero means that the file ended before this part was full. The part stays unmarked, and
      // that makes the whole attempt fail below.
      if (got <= 0) return;
      done += static_cast<std::size_t>(got);
    }
    whole[k] = 1;
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t k = 1; k < parts; ++k) threads.emplace_back(read_part, k);
  } catch (const std::system_error&) {
    // The parts no thread took are read here.
  }
  read_part(0);
  // Thread k was started for part k, so the first part without one is threads.size() + 1. If one
  // thread of the wanted three started, parts 2 and 3 are read here.
  for (std::size_t k = threads.size() + 1; k < parts; ++k) read_part(k);
  for (std::thread& thread : threads) thread.join();
  // Looked at after the joins, when no thread can still write a mark. One missing part is enough
  // to discard all of them, because a gap in the text could not be told from real content.
  if (std::find(whole.begin(), whole.end(), 0) != whole.end() ||
      ::lseek(fd, at + static_cast<off_t>(bytes), SEEK_SET) < 0) {
    into.resize(old_size);
    ::lseek(fd, at, SEEK_SET);
    return false;
  }
  return true;
}

// Appends all of in; false when reading failed.
bool read_stream(std::istream& in, std::string& into, unsigned jobs) {
  // in_avail is an estimate and may be 0 or -1. It serves to prepare room and to try the fast way;
  // the loop below reads to the end in any case.
  if (const std::streamsize left = in.rdbuf()->in_avail(); left > 0) {
    make_room(into, static_cast<std::size_t>(left), jobs);
    if (const auto* file = dynamic_cast<const FdReadBuf*>(in.rdbuf()); file != nullptr) {
      // A false result needs no handling: the string and the offset are then as before, and the
      // loop reads the same bytes in the ordinary way.
      if (const int fd = file->unbuffered_fd(); fd >= 0)
        read_file_in_parts(fd, into, static_cast<std::size_t>(left), jobs);
    }
  }
  char chunk[1 << 16];
  // The last, short read sets the fail bit yet delivers bytes, so gcount is asked too: 70000 bytes
  // come as 65536 and then 4464, and the next read gives 0 and ends the loop.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    into.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  // The end and fail bits are the normal end of a stream; bad alone marks a reading error.
  return !in.bad();
}

// Lets unique_ptr close the file on each way out of read_file, the early error returns included.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Appends the whole file; an error text when it cannot be read.
std::optional<std::string> read_file(const std::string& path, std::string& into, unsigned jobs) {
  errno = 0;
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return describe_errno(errno);
  struct stat info {};
  // The size matters just for regular files that report one. Others, such as a pipe or a /proc
  // file that shows size 0, are read by the loop below, which also picks up what was added to a
  // file after its size was taken.
  if (::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    const auto size = static_cast<std::size_t>(info.st_size);
    make_room(into, size, jobs);
    // Nothing is buffered yet: the stream goes on from where the parts end.
    if (read_file_in_parts(::fileno(file.get()), into, size, jobs) &&
        std::fseek(file.get(), static_cast<long>(size), SEEK_SET) != 0)
      return describe_errno(errno);
  }
  char chunk[1 << 16];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) into.append(chunk, got);
  // fread returns 0 both at the end and on an error, so the two are told apart here. A directory,
  // which fopen may open for reading, fails this way.
  if (std::ferror(file.get())) return describe_errno(errno);
  return std::nullopt;
}

// The offsets in starts never decrease and the first is 0; invalid_utf8 relies on both to find the
// input that holds a byte.
struct Inputs {
  std::string text;                                         // all inputs joined in order
  std::vector<std::pair<std::string, std::size_t>> starts;  // shown name, offset in text
};

// Quotes keep a file that happens to be called standard input apart from the real one.
std::string shown_name(const std::string& name) {
  if (name == "-") return "standard input";
  std::string shown = "'";  // built piece by piece: GCC 12 warns wrongly on "'" + name + "'"
  shown += text::to_valid_utf8(name);
  shown += '\'';
  return shown;
}

// The inputs are joined with nothing between them, so a file without a final line feed runs
// straight into the next. The first failure ends the reading and drops the text gathered so far.
std::variant<Inputs, InputError> read_inputs(const std::vector<std::string>& files,
                                             std::istream& in, unsigned jobs = 1) {
  Inputs inputs;
  const std::vector<std::string> standard_input_only{"-"};
  for (const std::string& name : files.empty() ? standard_input_only : files) {
    // The start is noted before reading, while the length of the text still is the offset at which
    // this input begins.
    inputs.starts.emplace_back(shown_name(name), inputs.text.size());
    if (name == "-") {
      if (!read_stream(in, inputs.text, jobs))
        return InputError{EXIT_NO_INPUT, "cannot read standard input: " + describe_errno(errno)};
    } else if (const auto error = read_file(name, inputs.text, jobs)) {
      return InputError{EXIT_NO_INPUT, "cannot read " + shown_name(name) + ": " + *error};
    }
  }
  return inputs;
}

// Names the input that holds the byte at offset bad of the joined text, and the offset in it.
InputError invalid_utf8(const Inputs& inputs, std::size_t bad) {
  // Takes the last input that starts at or before the bad byte, which passes over empty ones. With
  // starts 0, 10 and 10 and a bad byte at 12, the third input is named, with byte 2 in it, counted
  // from 0.
  auto holder = inputs.starts.begin();
  for (auto it = inputs.starts.begin(); it != inputs.starts.end() && it->second <= bad; ++it)
    holder = it;
  return InputError{EXIT_DATA, holder->first + " is not valid UTF-8: bad sequence at byte " +
                                   std::to_string(bad - holder->second)};
}

// Output may still sit in a buffer, so success is judged after the flush; without it a full disk
// could go unnoticed and the status would be 0.
int finish_output(std::ostream& out, std::ostream& err) {
  out.flush();
  if (out) return EXIT_OK;
  // A reader that went away (a closed pipe) is no news to anyone.
  if (errno != EPIPE) say(err, "cannot write standard output: " + describe_errno(errno));
  return EXIT_IO;
}

// Writes the bytes unformatted and with their length, so zero bytes in the text go out like any
// others.
void write_text(std::ostream& out, std::string_view text) {
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The special commands are asked first because they read the arguments by their own rules. A
// --render line that also has --help or --version is turned down by wants_render and reaches
// parse, which steps over the drawing options and shows the help or version.
int run_command(std::span<const std::string> args, std::istream& in, std::ostream& out,
                std::ostream& err) {
  if (wants_check(args)) return run_check(args, out, err);
  if (wants_history(args)) return run_history(args, program_directory(), out, err);
  if (wants_render(args)) {
    if (const RenderRunner render = render_runner()) return render(args, in, out, err);
    say(err, "cannot draw pictures: this program has no renderer (vyrnak-render draws them)");
    return EXIT_SOFTWARE;
  }
  auto parsed = parse(args);
  if (const auto* usage = std::get_if<UsageError>(&parsed)) {
    return usage_failure(err, usage->message);
  }
  const Command& command = std::get<Command>(parsed);
  // Answered before any input is read, so files named beside --help are not opened. Help wins when
  // both are given.
  if (command.help || command.version) {
    if (command.help)
      write_text(out, HELP);
    else
      out << VERSION << '\n';
    return finish_output(out, err);
  }

  auto read = read_inputs(command.files, in, command.jobs);
  if (const auto* error = std::get_if<InputError>(&read)) {
    say(err, error->message);
    return error->status;
  }
  auto& inputs = std::get<Inputs>(read);
  // The facade takes the text over.
  auto checked = ValidUtf8::check(std::move(inputs.text), command.jobs);
  // The text has been moved away by now, but invalid_utf8 needs just the names and offsets, which
  // are still in inputs. Nothing has been written to standard output yet.
  if (const auto* bad = std::get_if<std::size_t>(&checked)) {
    say(err, invalid_utf8(inputs, *bad).message);
    return EXIT_DATA;
  }
  ValidUtf8 text = std::get<ValidUtf8>(std::move(checked));

  // Each case gives up or reads the validated text once. Those without a jobs argument do not use
  // the thread count for the translation, though it still applied to reading and validation.
  switch (command.action.value_or(Action::kBoth)) {
    case Action::kBoth: write_english_to_both_block(std::move(text), out, command.jobs); break;
    case Action::kGlyphs: write_glyphs(std::move(text), out, command.jobs); break;
    case Action::kToEnglish:
      write_text(out, detect_and_to_english_text(std::move(text), command.mode.value_or("auto")));
      break;
    case Action::kFromRoman: write_text(out, roman_to_english_text(std::move(text))); break;
    case Action::kExplain: write_explanation(text.text(), out); break;
  }
  return finish_output(out, err);
}

// After a failure, what standard output holds is the output up to that point, a true
// beginning of the whole: says how much of it there is, once it is all written.
void say_how_much_was_written(std::ostream& out, std::ostream& err) {
  out.flush();
  // tellp gives -1 on a stream that has failed, so no count is claimed when the flush did not
  // succeed, and nothing is said when no byte was written.
  const std::streamoff written = out.tellp();
  if (written > 0)
    say(err, "standard output is cut short: its first " + std::to_string(written) +
                 " bytes are valid, the rest is missing");
}

}  // namespace

// The way in for run_render: the same joining, validation and messages as run_command, with
// reading left at the default of one job. The private InputError becomes the public InputFailure
// with the same status and message.
std::variant<ValidUtf8, InputFailure> read_input(const std::vector<std::string>& files,
                                                 std::istream& in) {
  auto read = read_inputs(files, in);
  if (const auto* error = std::get_if<InputError>(&read))
    return InputFailure{error->status, error->message};
  auto& inputs = std::get<Inputs>(read);
  auto checked = ValidUtf8::check(std::move(inputs.text));
  if (const auto* bad = std::get_if<std::size_t>(&checked))
    return InputFailure{EXIT_DATA, invalid_utf8(inputs, *bad).message};
  return std::get<ValidUtf8>(std::move(checked));
}

// Outermost call: standard exceptions from any command end here as a message and EXIT_SOFTWARE.
// Usage, input and output errors that run_command handles itself return their own status and skip
// the note on cut output.
int run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err) {
  try {
    return run_command(args, in, out, err);
  } catch (const std::bad_alloc&) {
    say(err, "not enough memory for this input");
  } catch (const std::exception& error) {
    say(err, error.what());
  }
  say_how_much_was_written(out, err);
  return EXIT_SOFTWARE;
}

}  // namespace vyrnak::cli
