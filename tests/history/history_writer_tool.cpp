// Writes records into a history file one by one and says so on standard output after each
// one is kept: the writer that the crash and concurrency tests kill or read beside.
// Usage: history_writer_tool FILE COUNT
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vyrnak/history.h"

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const auto store = vyrnak::history::HistoryStore::open(argv[1]);
  if (!store->usable()) {
    std::fprintf(stderr, "%s\n", store->warning().c_str());
    return 1;
  }
  const int count = std::stoi(argv[2]);
  for (int i = 1; i <= count; ++i) {
    vyrnak::history::NewRecord record{vyrnak::history::ACTION_BOTH, "night " + std::to_string(i),
                                      "[Vyrnak Roman]\nnoc’th\n\n[Vyrnak Glyphs]\nᚾᛟᚲ\n",
                                      "standard"};
    if (!store->add(record)) {
      std::fprintf(stderr, "%s\n", store->warning().c_str());
      return 1;
    }
    const std::string line = std::to_string(i) + "\n";
    if (::write(1, line.data(), line.size()) < 0) return 74;
  }
  return 0;
}
