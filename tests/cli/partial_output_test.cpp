// A failure part-way through the output: standard output keeps a true beginning of the
// whole output, and standard error says how long it is. The failures are allocations
// made to fail on purpose, one at a time, all through a run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <istream>
#include <new>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "vyrnak/cli/run.h"

namespace {

std::atomic<long> allocations{0};
std::atomic<long> fail_in{0};  // the allocation that fails, counted from 1; 0: none

}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (fail_in.load(std::memory_order_relaxed) > 0 && fail_in.fetch_sub(1) == 1)
    throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace vyrnak::cli {
namespace {

// Standard output into room set aside beforehand, so that writing allocates nothing;
// it tells its place like the program's own.
class RoomBuf : public std::streambuf {
 public:
  explicit RoomBuf(std::size_t room) : room_(room) { setp(room_.data(), room_.data() + room); }
  std::string text() const { return std::string(pbase(), pptr()); }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    if (off != 0 || dir != std::ios_base::cur) return pos_type(off_type(-1));
    return pos_type(static_cast<off_type>(pptr() - pbase()));
  }

 private:
  std::vector<char> room_;
};

struct Outcome {
  int status;
  std::string out;
  std::string err;
  long allocations;
};

Outcome run_failing(const std::vector<std::string>& args, const std::string& input,
                    std::size_t room, long failing) {
  std::istringstream in(input);
  RoomBuf out_buffer(room);
  std::ostream out(&out_buffer);
  std::ostringstream err;
  err << "";
  const long before = allocations.load();
  fail_in.store(failing);
  const int status = run(args, in, out, err);
  fail_in.store(0);
  return {status, out_buffer.text(), err.str(), allocations.load() - before};
}

// Over half a MiB of runes' worth without letters first, then letters: the glyph text
// is written in several chunks, and a later one needs more room than the first.
std::string chunked_input() {
  std::string input;
  while (input.size() < (600u << 10)) input += "1. 2? 3! ";
  while (input.size() < (1300u << 10)) input += "The invocation of law and power is known. ";
  return input;
}

// Pieces that grow as the text goes on, so that an explanation still allocates room for
// them while it writes.
std::string growing_input() {
  std::string input;
  for (std::size_t k = 1; k <= 400; ++k)
    input += "The invocation of law and power is known." + std::string(8 * k, ' ');
  return input;
}

TEST(PartialOutput, IsATrueBeginningOfTheWholeAndItsLengthIsSaid) {
  struct Action {
    std::vector<std::string> args;
    std::string input;
    bool writes_as_it_goes;
  };
  const Action actions[] = {
      {{"--jobs", "1"}, chunked_input(), true},
      {{"--glyphs", "--jobs", "1"}, chunked_input(), true},
      {{"--explain"}, growing_input(), true},
      {{"--to-english"}, chunked_input(), false},
      {{"--from-roman"}, chunked_input(), false},
  };
  for (const auto& [args, input, writes_as_it_goes] : actions) {
    const std::string name = args.front();
    run_failing(args, input, 64u << 20, 0);  // builds the store and the word memos first
    const Outcome whole = run_failing(args, input, 64u << 20, 0);
    ASSERT_EQ(whole.status, EXIT_OK) << name;
    ASSERT_GT(whole.allocations, 0) << name;
    // Allocations spread over the run, and each of the last ones, where the output is
    // written for most actions.
    std::vector<long> failing;
    for (long k = 1; k <= 24; ++k) failing.push_back(1 + (whole.allocations - 1) * k / 25);
    for (long k = std::max(1L, whole.allocations - 40); k <= whole.allocations; ++k)
      failing.push_back(k);
    int cut_short = 0;
    for (const long k : failing) {
      const Outcome failed = run_failing(args, input, whole.out.size() + 1, k);
      if (failed.status == EXIT_OK) {
        EXPECT_EQ(failed.out, whole.out) << name << ", allocation " << k;
        continue;
      }
      ASSERT_EQ(failed.status, EXIT_SOFTWARE) << name << ", allocation " << k;
      EXPECT_EQ(failed.out, whole.out.substr(0, failed.out.size())) << name << ", allocation " << k;
      const std::string said = "vyrnak-cli: standard output is cut short: its first " +
                               std::to_string(failed.out.size()) +
                               " bytes are valid, the rest is missing\n";
      if (failed.out.empty()) {
        EXPECT_EQ(failed.err, "vyrnak-cli: not enough memory for this input\n")
            << name << ", allocation " << k;
      } else {
        ++cut_short;
        EXPECT_EQ(failed.err, "vyrnak-cli: not enough memory for this input\n" + said)
            << name << ", allocation " << k;
      }
    }
    // The actions that write as they go were caught part-way at least once.
    if (writes_as_it_goes) {
      EXPECT_GT(cut_short, 0) << name;
    }
  }
}

}  // namespace
}  // namespace vyrnak::cli
