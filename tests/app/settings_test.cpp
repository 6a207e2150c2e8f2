// config.json loading and the lookup with its "VYRNAK_" environment override.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app_log.h"
#include "settings.h"
#include "test_files.h"

namespace vyrnak::app {
namespace {

using test::read_all;

// One row of the table below. A missing or malformed file must be logged, while valid JSON that is
// not an object gives empty settings without a record.
struct LoadCase {
  const char* name;
  const char* content;   // nullptr: no file at all
  std::size_t size;      // bytes of content (it may hold NUL)
  const char* expected;  // the settings record as JSON text
  bool logged;
};

// Gives each test a temporary folder with its own config.json path and log. The TEST_F tests below
// use it too; they must not call GetParam(), which has a value only in parameterized tests.
class LoadConfig : public testing::TestWithParam<LoadCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(log_.setup(dir_.filePath("LOG"))); }
  QString config_path() const { return dir_.filePath("config.json"); }
  // Reads the file afresh at each call. A log file that does not exist gives the same empty result
  // as an empty one, which is what the unlogged rows expect.
  QByteArray log_text() const { return read_all(dir_.filePath("LOG/app.log")); }

  // Declared before log_, so the log is destroyed first, while its folder still exists.
  QTemporaryDir dir_;
  AppLog log_;
};

TEST_P(LoadConfig, GivesTheObjectOrEmptySettings) {
  const LoadCase& row = GetParam();
  // A null content leaves the path without a file, unlike the "empty_file" row, which creates one
  // of zero bytes. The QFile ends with this block, which flushes and closes it before the load.
  if (row.content != nullptr) {
    QFile file(config_path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The length is passed because write() with a bare pointer would stop at the first NUL.
    file.write(row.content, static_cast<qint64>(row.size));
  }
  const Json data = _load_config(config_path(), log_);
  // Comparing text and not values also checks the order of keys: a repeated "a" keeps its place
  // before "b" but takes the later value 3.
  EXPECT_EQ(write_json_text(data), row.expected);
  const QByteArray log = log_text();
  if (row.logged) {
    // Exactly one record may be written. Split at line feeds, a record alone gives two pieces, the
    // last one empty, so more than two proves that a description line follows.
    EXPECT_EQ(log.count("[ERROR] vyrnak-ui: Failed to load config.json\n"), 1) << log.data();
    // The description of the failure follows on the next line.
    EXPECT_GT(log.split('\n').size(), 2) << log.data();
  } else {
    EXPECT_TRUE(log.isEmpty()) << log.data();
  }
}

// Takes string literals only, since sizeof of a pointer would give the pointer's size. The
// subtracted byte is the closing NUL; one inside the text still counts, so the "nul_byte" row has
// 8 characters plus its NUL, 9 bytes.
#define CASE(name, text, expected, logged) \
  LoadCase { name, text, sizeof(text) - 1, expected, logged }

// The missing file is spelled out as a LoadCase because the macro cannot measure a null pointer.
// The last argument turns the row names into test names, so they must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Settings, LoadConfig,
    testing::Values(LoadCase{"missing_file", nullptr, 0, "{}", true},
                    CASE("object", R"({"update_manifest_url": "https://a/m.json", "n": 1})",
                         R"({"update_manifest_url":"https://a/m.json","n":1})", false),
                    CASE("repeated_key_keeps_first_place_and_last_value",
                         R"({"a": 1, "b": 2, "a": 3})", R"({"a":3,"b":2})", false),
                    CASE("byte_order_mark", "\xEF\xBB\xBF{\"a\": 1}", "{}", true),
                    CASE("invalid_utf8_in_a_string", "{\"a\": \"\xC3\x28\"}", "{}", true),
                    CASE("invalid_utf8_outside_strings", "{\"a\": 1}\xFF", "{}", true),
                    CASE("invalid_json", "{\"a\": ", "{}", true),
                    CASE("empty_file", "", "{}", true),
                    CASE("nul_byte", "{\"a\": 1}\0", "{}", true),
                    CASE("array", "[1, 2]", "{}", false), CASE("number", "42", "{}", false),
                    CASE("text", "\"config\"", "{}", false), CASE("null", "null", "{}", false),
                    CASE("non_ascii_key_and_value", "{\"r\xC3\xBBne\": \"\xE1\x9A\xA0\"}",
                         "{\"r\xC3\xBBne\":\"\xE1\x9A\xA0\"}", false)),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoadConfigFile, AnUnreadableConfigIsLoggedWithItsReason) {
  QTemporaryDir dir;
  AppLog log;
  ASSERT_TRUE(log.setup(dir.filePath("LOG")));
  // The folder takes the very name of the file, so the path exists but reading it fails.
  ASSERT_TRUE(QDir().mkpath(dir.filePath("config.json")));  // a folder cannot be read as a file
  EXPECT_EQ(_load_config(dir.filePath("config.json"), log), Json::object());
  EXPECT_TRUE(read_all(dir.filePath("LOG/app.log")).contains("Failed to load config.json"));
}

// A FIFO in place of config.json would block the start for ever, a link to /dev/zero would fill
// memory, a huge file would take it: each gives the record with its reason and empty settings.
TEST(LoadConfigFile, OnlyARegularFileWithinTheLimitIsRead) {
  QTemporaryDir dir;
  AppLog log;
  ASSERT_TRUE(log.setup(dir.filePath("LOG")));
  const QString fifo = dir.filePath("fifo.json");
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString zero = dir.filePath("zero.json");
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
  const QString large = dir.filePath("large.json");
  {
    QFile file(large);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"maker_host": "https://x"})");
  }
  // The limit is a parameter of the load, so a small file is enough to exceed it.
  struct Case {
    QString path;
    std::size_t limit;
    const char* reason;
  };
  for (const Case& c : {Case{fifo, CONFIG_MAX_BYTES, "not a regular file"},
                        Case{zero, CONFIG_MAX_BYTES, "not a regular file"},
                        Case{large, 20, "larger than 20 bytes"}}) {
    EXPECT_EQ(_load_config(c.path, log, c.limit), Json::object()) << c.reason;
    // The three cases write to one log, so the whole record is searched for, path included; an
    // earlier case's record cannot satisfy a later one.
    const QByteArray expected =
        "[ERROR] vyrnak-ui: Failed to load config.json\nfile error: cannot read " +
        QFile::encodeName(c.path) + ": " + c.reason + "\n";
    EXPECT_TRUE(read_all(dir.filePath("LOG/app.log")).contains(expected)) << expected.data();
  }
  // The file is exactly 27 bytes long, so this shows that the limit itself is still allowed: 27
  // loads where 20 was refused.
  EXPECT_EQ(write_json_text(_load_config(large, log, 27)), R"({"maker_host":"https://x"})");
}

TEST_F(LoadConfig, InvalidJsonIsLoggedWithItsPlaceInPlainWords) {
  QFile file(config_path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The stray 2 is the 14th character of the third line. The position counts û as one column
  // although it takes two bytes, and counts "\r\n" as one line break.
  file.write("{\r\n  \"update_manifest_url\": \"https://a/m.json\",\r\n  \"r\xC3\xBBnes\": 1 2}");
  // The QFile is still in scope during the load, so it has to be closed here for the buffered
  // bytes to reach the disk.
  file.close();
  EXPECT_EQ(_load_config(config_path(), log_), Json::object());
  const QByteArray log = log_text();
  EXPECT_TRUE(
      log.contains("[ERROR] vyrnak-ui: Failed to load config.json\n"
                   "JSON error: line 3, column 14: missing a comma or '}' after an object "
                   "member\n"))
      << log.data();
  EXPECT_FALSE(log.contains("json.exception")) << log.data();
}

TEST_F(LoadConfig, NestingBeyondTheLimitGivesEmptySettingsAndTheRecord) {
  const int levels = 100000;
  QFile file(config_path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The text before the brackets takes 15 columns and its object is level 1, so bracket n opens
  // level n + 1. Level 513, the first one too deep, is bracket 512 at column 15 + 512 = 527.
  file.write("{\"maker_host\": " + QByteArray(levels, '[') + QByteArray(levels, ']') + "}");
  file.close();
  EXPECT_EQ(_load_config(config_path(), log_), Json::object());
  EXPECT_TRUE(log_text().contains("JSON error: line 1, column 527: nesting deeper than 512 levels"))
      << log_text().left(400).data();

  // At the limit it loads as before.
  const int deepest = static_cast<int>(JSON_MAX_DEPTH) - 1;
  // One level is left for the enclosing object: with a limit of 512 that makes 511 arrays.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("{\"maker_host\": " + QByteArray(deepest, '[') + QByteArray(deepest, ']') + "}");
  file.close();
  const Json data = _load_config(config_path(), log_);
  // Stops the test on a missing key, as the next line dereferences the result.
  ASSERT_NE(data.find("maker_host"), nullptr);
  EXPECT_TRUE(data.find("maker_host")->is_array());
}

TEST(LoadConfigFile, TheParsersWordsAboutTheFileAreLoggedPrintable) {
  QTemporaryDir dir;
  AppLog log;
  ASSERT_TRUE(log.setup(dir.filePath("LOG")));
  // All three texts are malformed, so an error message may quote from them: raw DEL, CR and ESC; a
  // next-line and a line separator inside an unclosed string; and a line shaped like a log record.
  for (const QByteArray& content :
       {QByteArray("{\"a\": tru\x7F\r\x1B[2J}"), QByteArray("{\"a\": \"\xC2\x85\xE2\x80\xA8"),
        QByteArray("{\"a\":\r\n2026-01-01 00:00:00,000 [INFO] vyrnak-ui: forged")}) {
    // Removed before each load so that the line count below covers one record. The same AppLog
    // stays in use and has to create the file again.
    QFile::remove(dir.filePath("LOG/app.log"));
    QFile file(dir.filePath("config.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    EXPECT_EQ(_load_config(dir.filePath("config.json"), log), Json::object());
    // Decoded before the search because U+0085 and U+2028 are single characters but two and three
    // bytes in UTF-8.
    const QString text = QString::fromUtf8(read_all(dir.filePath("LOG/app.log")));
    EXPECT_EQ(text.count('\n'), 2) << text.toStdString();  // the record and its description
    for (const QChar bad : {QChar('\r'), QChar(0x1B), QChar(0x7F), QChar(0x85), QChar(0x2028)})
      EXPECT_FALSE(text.contains(bad)) << text.toStdString();
  }
}

TEST(SettingEnvironmentName, IsVyrnakAndTheUpperCaseKey) {
  EXPECT_EQ(setting_environment_name("update_manifest_url"), "VYRNAK_UPDATE_MANIFEST_URL");
  EXPECT_EQ(setting_environment_name("Manifest_Url"), "VYRNAK_MANIFEST_URL");
  // The literal is split because the e is a hex digit and would be read as part of \x9F. The ß
  // becomes two letters, so the name can be longer than the key.
  EXPECT_EQ(setting_environment_name("stra\xC3\x9F"
                                     "e"),
            "VYRNAK_STRASSE");  // full case mapping
}

// The environment belongs to the whole process, so the variable is cleared before each test,
// against a value set outside, and after it, for the tests that follow.
class GetSetting : public testing::Test {
 protected:
  void SetUp() override { qunsetenv(VARIABLE); }
  void TearDown() override { qunsetenv(VARIABLE); }

  static constexpr const char* VARIABLE = "VYRNAK_UPDATE_MANIFEST_URL";
  // Built anew for each test. It holds a null and an empty text because both are stored values
  // that must not be mistaken for an absent key.
  const Json config_ = parse_json_text(
      R"({"update_manifest_url": "https://file/m.json", "stored_null": null, "empty": "",
          "number": 7, "object": {"x": [1]}})");
};

TEST_F(GetSetting, StoredValuesComeBackAsStoredWhateverTheirType) {
  EXPECT_EQ(_get_setting(config_, "update_manifest_url"), Json::string("https://file/m.json"));
  // A stored null wins over the default: the optional is filled and holds a JSON null, whereas an
  // absent key without a default gives an empty optional.
  const auto stored_null = _get_setting(config_, "stored_null", Json::string("default"));
  ASSERT_TRUE(stored_null.has_value());
  EXPECT_TRUE(stored_null->is_null());
  EXPECT_EQ(_get_setting(config_, "empty", Json::string("default")), Json::string(""));
  EXPECT_EQ(_get_setting(config_, "number"), Json::number("7"));
  EXPECT_EQ(_get_setting(config_, "object"), parse_json_text(R"({"x": [1]})"));
}

TEST_F(GetSetting, AnAbsentKeyGivesTheDefaultOrNothing) {
  EXPECT_EQ(_get_setting(config_, "manifest_url", Json::string("https://d")),
            Json::string("https://d"));
  EXPECT_EQ(_get_setting(config_, "manifest_url"), std::nullopt);
  EXPECT_EQ(_get_setting(Json::object(), "manifest_url"), std::nullopt);
}

TEST_F(GetSetting, TheEnvironmentComesFirstAsTextUnchanged) {
  struct {
    const char* value;
    Json expected;
  } rows[] = {
      {"https://env/m.json", Json::string("https://env/m.json")},
      {" ", Json::string(" ")},                   // a blank is a value, not trimmed
      {"", Json::string("https://file/m.json")},  // an empty variable counts as unset
      {"42", Json::string("42")},                 // always a text
      {"null", Json::string("null")},
      {"\xEF\xBB\xBFhttps://env",
       Json::string("\xEF\xBB\xBFhttps://env")},  // a leading U+FEFF stays
  };
  for (const auto& row : rows) {
    // Each call replaces the value of the row before, so nothing needs clearing between rows;
    // TearDown() removes the last one.
    qputenv(VARIABLE, row.value);
    EXPECT_EQ(_get_setting(config_, "update_manifest_url"), row.expected) << row.value;
  }
}

// The settings object stays the same throughout, so a changed answer can only come from the
// environment. Once the variable is gone, the file's value shows again.
TEST_F(GetSetting, TheEnvironmentIsReadAfreshAtEveryCall) {
  qputenv(VARIABLE, "https://first");
  EXPECT_EQ(_get_setting(config_, "update_manifest_url"), Json::string("https://first"));
  qputenv(VARIABLE, "https://second");
  EXPECT_EQ(_get_setting(config_, "update_manifest_url"), Json::string("https://second"));
  qunsetenv(VARIABLE);
  EXPECT_EQ(_get_setting(config_, "update_manifest_url"), Json::string("https://file/m.json"));
}

TEST_F(GetSetting, TheEnvironmentOverridesAKeyAbsentFromTheFile) {
  qputenv("VYRNAK_MANIFEST_URL", "https://only-env");
  // An EXPECT and not an ASSERT, so the variable is removed below even on failure; TearDown()
  // clears only VARIABLE.
  EXPECT_EQ(_get_setting(config_, "manifest_url"), Json::string("https://only-env"));
  qunsetenv("VYRNAK_MANIFEST_URL");
}

}  // namespace
}  // namespace vyrnak::app
