// Destroying a parsed or built JSON value allocates nothing, so it cannot fail when memory has
// run out: allocations are refused while it runs.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "refused_allocations.h"
#include "vyrnak/json_text.h"

namespace vyrnak {
namespace {

// 200,000 levels of an array holding an object holding the next array.
Json deep_built() {
  Json deep = Json::array();
  for (int i = 0; i < 200000; ++i) {
    Json outer = Json::object();
    outer.set("k", std::move(deep));
    deep = Json::array();
    deep.push_back(std::move(outer));
  }
  return deep;
}

// Wide and deep at once: 2,000 branches, each 40 levels deep with long texts beside them.
Json wide_and_deep() {
  const std::string text(100, 'x');
  Json root = Json::object();
  for (int branch = 0; branch < 2000; ++branch) {
    Json level = Json::array();
    level.push_back(Json::string(text));
    for (int depth = 0; depth < 40; ++depth) {
      Json outer = Json::object();
      outer.set("text", Json::string(text));
      outer.set("next", std::move(level));
      outer.set("n", Json::number("1e400"));
      level = Json::array();
      level.push_back(std::move(outer));
      level.push_back(Json::array());
    }
    root.set(std::to_string(branch), std::move(level));
  }
  return root;
}

Json deepest_parsed() {
  std::string text;
  for (std::size_t i = 0; i + 1 < JSON_MAX_DEPTH; ++i) text += i % 2 ? "{\"k\":" : "[";
  text += "\"leaf\"";
  for (std::size_t i = JSON_MAX_DEPTH - 1; i-- > 0;) text += i % 2 ? "}" : "]";
  return parse_json_text(text);
}

Json repeated_members() {
  std::string text = "{";
  for (int i = 0; i < 5000; ++i) {
    if (i) text += ',';
    text += "\"k" + std::to_string(i % 10) + "\":[[\"v\"],{}]";
  }
  return parse_json_text(text + "}", JsonDuplicates::keep_all);
}

Json leaves_only() {
  Json items = Json::array();
  for (int i = 0; i < 1000; ++i) items.push_back(Json::string(std::string(64, 'y')));
  return items;
}

struct DestroyCase {
  const char* name;
  std::function<Json()> make;
};

class DestroyingAValue : public testing::TestWithParam<DestroyCase> {};

TEST_P(DestroyingAValue, AllocatesNothing) {
  std::optional<Json> value(GetParam().make());
  ASSERT_FALSE(value->is_null());
  test::refuse_allocations(true);
  value.reset();  // a failed allocation in here would end the program
  test::refuse_allocations(false);
  EXPECT_EQ(test::refused_allocations(), 0u);
}

TEST_P(DestroyingAValue, AllocatesNothingWhenAssignedOver) {
  Json value = GetParam().make();
  Json other = GetParam().make();
  test::refuse_allocations(true);
  value = Json();  // move assignment destroys the old value
  Json& same = other;
  other = std::move(same);  // a value moved onto itself stays whole
  test::refuse_allocations(false);
  EXPECT_EQ(test::refused_allocations(), 0u);
  EXPECT_TRUE(value.is_null());
  EXPECT_FALSE(other.is_null());
}

INSTANTIATE_TEST_SUITE_P(Table, DestroyingAValue,
                         testing::Values(DestroyCase{"deep_built", deep_built},
                                         DestroyCase{"wide_and_deep", wide_and_deep},
                                         DestroyCase{"deepest_parsed", deepest_parsed},
                                         DestroyCase{"repeated_members", repeated_members},
                                         DestroyCase{"leaves_only", leaves_only}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyrnak
