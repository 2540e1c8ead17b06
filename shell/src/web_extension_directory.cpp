#include "web_extension_directory.h"

#include <system_error>
#include <vector>

#include "invoke_protocol.h"

namespace shell {

namespace {

bool holds_extension(const std::filesystem::path& directory) {
  std::error_code error;
  return std::filesystem::is_regular_file(directory / protocol::EXTENSION_FILE, error);
}

bool is_inside(const std::filesystem::path& path, const std::filesystem::path& root) {
  auto relative = path.lexically_normal().lexically_relative(root.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

Result<std::string> find_web_extension_directory(const std::filesystem::path& program,
                                                 const std::filesystem::path& build_root,
                                                 const std::filesystem::path& build_directory,
                                                 const std::filesystem::path& install_directory) {
  const auto program_directory = program.parent_path();
  std::vector<std::filesystem::path> candidates{program_directory / "web-extensions",
                                                (program_directory / ".." / install_directory).lexically_normal()};
  // A program installed elsewhere never loads code from a build tree.
  if (!build_root.empty() && is_inside(program, build_root)) candidates.push_back(build_directory);
  std::string looked;
  for (const auto& candidate : candidates) {
    if (holds_extension(candidate)) return candidate.lexically_normal().string();
    looked += (looked.empty() ? "" : ", ") + candidate.lexically_normal().string();
  }
  return fail(std::string("the shell's web extension ") + protocol::EXTENSION_FILE + " was not found (looked in " +
              looked + ")");
}

Result<std::string> find_web_extension_directory() {
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("the shell's web extension: cannot find the running program: " + error.message());
  return find_web_extension_directory(program, SHELL_BUILD_ROOT, SHELL_EXTENSION_BUILD_DIR,
                                      SHELL_EXTENSION_INSTALL_DIR);
}

}  // namespace shell
