// Rule stores over the base lexicon with override files of a test's own. The files live in
// a temporary folder only while the store is built, since the store reads them once.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"

namespace vyrnak::test {

// A null value leaves its file out.
inline std::unique_ptr<RuleStore> make_store(const nlohmann::ordered_json& remembered = {},
                                             const nlohmann::ordered_json& common = {}) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() /
      ("vyrnak-store-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  if (!remembered.is_null())
    std::ofstream(dir / "remembered_words.json", std::ios::binary) << remembered.dump();
  if (!common.is_null())
    std::ofstream(dir / "common_words.json", std::ios::binary) << common.dump();
  auto store = std::make_unique<RuleStore>(VYRNAK_LEXICON, ENGLISH_RESTORE,
                                           (dir / "remembered_words.json").string(),
                                           (dir / "common_words.json").string());
  fs::remove_all(dir);
  return store;
}

// The same as a value of its own: Store store(remembered, common); store->to_vyrnak(...).
class Store {
 public:
  explicit Store(const nlohmann::ordered_json& remembered = {},
                 const nlohmann::ordered_json& common = {})
      : store_(make_store(remembered, common)) {}

  const RuleStore* operator->() const { return store_.get(); }
  const RuleStore& operator*() const { return *store_; }

 private:
  std::unique_ptr<RuleStore> store_;
};

}  // namespace vyrnak::test
