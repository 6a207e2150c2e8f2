// The Dictionary window with 200,000 remembered words and 100,000 remembered phrases (and as
// many common words as remembered words would be too many for one user: 20,000), offscreen.
// OpenWindow reads, checks and shows them; Filter answers one typed text in all three tabs and
// repaints. Their baselines in the same run: BuildStore is the translator's own reading of the
// same two files (a rule store), ScanRows the least work any filter does, a letter-case-blind
// search of every key and value held as Qt text. EditAndCheck is the check after one edit.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dictionary/dictionary_window.h"
#include "offscreen_main.h"
#include "vyrnak/json_text.h"
#include "vyrnak/lexicon.h"

namespace {

using vyrnak::app::DictionaryWindow;

// A word of letters only, different for every n.
std::string word(std::size_t n, std::size_t salt) {
  std::string out;
  std::size_t x = n * 2654435761u + salt;
  out.push_back(static_cast<char>('a' + n % 26));
  for (std::size_t m = n / 26; m > 0; m /= 26) out.push_back(static_cast<char>('a' + m % 26));
  for (int i = 0; i < 3; ++i, x /= 26) out.push_back(static_cast<char>('a' + x % 26));
  return out;
}

void write_table(std::string& out, const char* name, std::size_t count, bool phrases,
                 std::size_t salt) {
  out += "  \"";
  out += name;
  out += "\": {";
  for (std::size_t i = 0; i < count; ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    std::string key = word(i, salt);
    if (phrases) key.append(" ").append(word(i + 7, salt + 1));
    vyrnak::append_json_string(out, key);
    out += ": ";
    std::string value = word(i, salt + 2);
    value.append("’").append(word(i, salt + 3));
    vyrnak::append_json_string(out, value);
  }
  out += "\n  }";
}

struct Files {
  Files() {
    std::string remembered = "{\n";
    write_table(remembered, "phrases", 100'000, true, 11);
    remembered += ",\n";
    write_table(remembered, "words", 200'000, false, 13);
    remembered += "\n}\n";
    std::string common = "{\n";
    write_table(common, "words", 20'000, false, 17);
    common += "\n}\n";
    for (const auto& [path, text] :
         {std::pair{remembered_path(), &remembered}, std::pair{common_path(), &common}}) {
      QFile file(QString::fromStdString(path));
      if (!file.open(QIODevice::WriteOnly)) std::abort();
      file.write(text->data(), static_cast<qint64>(text->size()));
    }
  }
  std::string remembered_path() const {
    return dir.filePath("remembered_words.json").toStdString();
  }
  std::string common_path() const { return dir.filePath("common_words.json").toStdString(); }
  QTemporaryDir dir;
};

Files& files() {
  static Files made;
  return made;
}

void BM_BuildStore(benchmark::State& state) {
  for (auto _ : state) {
    vyrnak::RuleStore store(vyrnak::VYRNAK_LEXICON, vyrnak::ENGLISH_RESTORE,
                            files().remembered_path(), files().common_path());
    benchmark::DoNotOptimize(&store);
  }
}

void BM_OpenWindow(benchmark::State& state) {
  for (auto _ : state) {
    DictionaryWindow window(files().remembered_path(), files().common_path());
    window.show();
    QApplication::processEvents();  // laid out and painted
    state.PauseTiming();
    window.hide();
    state.ResumeTiming();
  }
}

std::unique_ptr<DictionaryWindow>& shared_window() {
  static auto window = [] {
    auto made =
        std::make_unique<DictionaryWindow>(files().remembered_path(), files().common_path());
    made->show();
    QApplication::processEvents();
    return made;
  }();
  return window;
}

// What is typed: a text found in some of the rows, alternating with another so that each
// iteration filters anew.
const QString TYPED[] = {QStringLiteral("kq"), QStringLiteral("zab")};

void BM_Filter(benchmark::State& state) {
  DictionaryWindow& window = *shared_window();
  std::size_t i = 0;
  for (auto _ : state) {
    window.filter_box()->setText(TYPED[i++ % 2]);
    QApplication::processEvents();
  }
  state.counters["shown_words"] = window.filter_model(DictionaryWindow::words)->rowCount();
}

void BM_ScanRows(benchmark::State& state) {
  DictionaryWindow& window = *shared_window();
  std::vector<QString> texts;
  for (const auto pane :
       {DictionaryWindow::phrases, DictionaryWindow::words, DictionaryWindow::common})
    for (const auto& entry : window.model(pane)->entries()) {
      texts.push_back(QString::fromStdString(entry.key).toLower());
      texts.push_back(QString::fromStdString(entry.value).toLower());
    }
  std::size_t i = 0;
  for (auto _ : state) {
    std::size_t found = 0;
    const QString& needle = TYPED[i++ % 2];
    for (const QString& text : texts) found += text.contains(needle);
    benchmark::DoNotOptimize(found);
  }
}

// One value edited and the whole check run again, as after each edit: the text a save would
// write, read back by the check, and the findings given to the rows.
void BM_EditAndCheck(benchmark::State& state) {
  DictionaryWindow& window = *shared_window();
  vyrnak::app::DictionaryModel* words = window.model(DictionaryWindow::words);
  const QModelIndex cell = words->index(1000, vyrnak::app::DictionaryModel::roman);
  const QString before = cell.data().toString();
  std::size_t i = 0;
  for (auto _ : state) {
    words->setData(cell, (i++ % 2) ? before : before + QStringLiteral("x"), Qt::EditRole);
    window.check_now();
  }
  words->setData(cell, before, Qt::EditRole);
  window.check_now();
}

BENCHMARK(BM_BuildStore)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenWindow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditAndCheck)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
  return vyrnak::bench::run_offscreen_benchmarks(argc, argv, [] { shared_window().reset(); });
}
