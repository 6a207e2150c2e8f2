// Rule stores over the base lexicon with override files of a test's own, given as texts in
// memory: the store reads them as it would read the files.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vyrnak/engine.h"
#include "vyrnak/lexicon.h"

namespace vyrnak::test {

// A null value leaves its file out.
inline std::unique_ptr<RuleStore> make_store(const nlohmann::ordered_json& remembered = {},
                                             const nlohmann::ordered_json& common = {}) {
  const std::string remembered_text = remembered.is_null() ? "" : remembered.dump();
  const std::string common_text = common.is_null() ? "" : common.dump();
  return std::make_unique<RuleStore>(RuleStore::from_texts(
      VYRNAK_LEXICON, ENGLISH_RESTORE,
      remembered.is_null() ? std::nullopt : std::optional<std::string_view>(remembered_text),
      common.is_null() ? std::nullopt : std::optional<std::string_view>(common_text)));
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
