// The application context: everything the application hands to the shell once, at start-up.
#pragma once

#include <string_view>

#include "shell/context.h"
#include "shell/result.h"

namespace velka {

using AppContext = shell::Context;

// Builds the whole compiled-in context. Fails when the version text is not a semantic
// version or a capability pattern does not compile; the caller reports that and stops.
shell::Result<shell::Context> generated_context();

// The parts generated_context() is made of, for callers that want the failure as a value.
shell::Result<shell::SemanticVersion> parse_semantic_version(std::string_view text);
shell::PermissionCatalogue build_permission_catalogue();
shell::Result<shell::Capability> build_capability(const shell::PermissionCatalogue& catalogue);

}  // namespace velka
