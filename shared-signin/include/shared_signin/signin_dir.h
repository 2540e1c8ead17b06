// The per-user sign-in directory and its sign-out stamp file "signed-out-at".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace shared_signin {

// VELKA_SIGNIN_DIR, or <XDG_RUNTIME_DIR or temp dir>/velka-signin-<hash of HOME>. Touches no file.
std::filesystem::path signin_dir();

// True when `dir` is the user's own VELKA_SIGNIN_DIR setting. Such a directory is followed through
// symbolic links; the default name, guessable under a shared temporary directory, is not.
bool signin_dir_is_explicit(const std::filesystem::path& dir);

// The directory name's hash of HOME's bytes (low 32 bits of FNV-1a 64).
std::uint32_t home_hash(std::string_view home);

// The stamp in milliseconds, or 0 for a missing, unreadable or malformed file.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// Writes max(now, previous + 1); every failure is ignored.
void write_signed_out_at(const std::filesystem::path& dir);

// The stamp file's text reader: optional sign, digits, white space around allowed; 0 otherwise.
std::int64_t parse_signed_out_at(std::string_view text);

}  // namespace shared_signin
