// Reading the override files, and where they live.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "vyrnak/engine.h"
#include "vyrnak/json_text.h"
#include "vyrnak/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vyrnak {

Json _load_json(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return Json::object();
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return Json::object();
  try {
    return parse_json_text(bytes);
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
