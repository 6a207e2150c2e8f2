// Reading the override files, and where they live.
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "vyrnak/engine.h"
#include "vyrnak/json_text.h"
#include "vyrnak/regular_file.h"
#include "vyrnak/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vyrnak {

Json _load_json(const std::string& path, std::size_t max_bytes) {
  auto read = read_regular_file(path, max_bytes);
  const auto* bytes = std::get_if<std::string>(&read);
  if (bytes == nullptr) return Json::object();
  try {
    return parse_json_text(*bytes);
  } catch (const JsonTextError&) {
    return Json::object();
  }
}

namespace {

std::filesystem::path executable_path() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return std::filesystem::path(buffer);
#else
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
#endif
}

}  // namespace

std::string _safe_dir() {
  const auto exe = executable_path();
  // Without the executable's path (no /proc), the working directory is the best guess left.
  const auto base = exe.empty() ? std::filesystem::current_path() : exe.parent_path();
  return (base / "vyrnak").string();
}

}  // namespace vyrnak
