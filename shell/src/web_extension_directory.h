// Where the shell's web extension lives, for a program run from the build tree or installed.
#pragma once

#include <filesystem>
#include <string>

#include "shell/result.h"

namespace shell {

// The first directory that holds the extension: beside the program (build tree), the
// installed layout relative to the program, then the build tree's own directory for
// programs inside it (unit tests). Fails with a text naming where it looked.
Result<std::string> find_web_extension_directory();

// The same search from a given program path, with the compiled-in places given explicitly.
Result<std::string> find_web_extension_directory(const std::filesystem::path& program,
                                                 const std::filesystem::path& build_root,
                                                 const std::filesystem::path& build_directory,
                                                 const std::filesystem::path& install_directory);

}  // namespace shell
