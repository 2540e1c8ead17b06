#include "path_text.h"

namespace shell::path_text {

namespace {

// Folds the parts of `path`; ".." above the root is dropped, above a relative start kept.
std::string fold(std::string_view path, bool absolute) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      kept.push_back(part);
    }
    start = end + 1;
  }
  std::string folded;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) folded += '/';
    folded += kept[i];
  }
  return folded;
}

// The last part's bounds once trailing separators are set aside; empty for "" and "/".
std::string_view last_part(std::string_view path) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return {};
  std::size_t begin = path.rfind('/', end);
  begin = begin == std::string_view::npos ? 0 : begin + 1;
  return path.substr(begin, end + 1 - begin);
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  std::string folded = fold(path, absolute);
  if (folded.empty() && !absolute) return path.back() == '/' ? "./" : ".";
  if (!folded.empty() && path.back() == '/') folded += '/';
  if (absolute) folded.insert(folded.begin(), '/');
  return folded;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return joined.empty() ? "." : normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view base) {
  std::string whole;
  bool absolute = false;
  for (auto part = parts.rbegin(); part != parts.rend() && !absolute; ++part) {
    if (part->empty()) continue;
    whole = *part + "/" + whole;
    absolute = is_absolute(*part);
  }
  if (!absolute) {
    whole = std::string(base) + "/" + whole;
    absolute = is_absolute(base);
  }
  std::string folded = fold(whole, absolute);
  if (absolute) folded.insert(folded.begin(), '/');
  return folded.empty() ? "." : folded;
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::string_view part = last_part(path);
  if (part.empty()) return "/";  // only separators
  std::size_t before = static_cast<std::size_t>(part.data() - path.data());
  std::size_t end = path.find_last_not_of('/', before == 0 ? std::string_view::npos : before - 1);
  if (before == 0) return ".";
  if (end == std::string_view::npos) return "/";
  return std::string(path.substr(0, end + 1));
}

std::string basename(std::string_view path, std::string_view suffix) {
  std::string_view part = last_part(path);
  if (!suffix.empty() && part.size() > suffix.size() && part.ends_with(suffix)) {
    part.remove_suffix(suffix.size());
  }
  return std::string(part);
}

std::string extname(std::string_view path) {
  std::string_view part = last_part(path);
  if (part == "..") return "";
  std::size_t dot = part.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(part.substr(dot));
}

}  // namespace shell::path_text
