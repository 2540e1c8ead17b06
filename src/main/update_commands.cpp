#include "main/update_commands.h"

namespace velka {

shell::Result<std::string> clean_installer_name(std::string_view) { return shell::fail("not implemented"); }
shell::Result<std::vector<std::uint8_t>> decode_base64_chunk(std::string_view) {
  return shell::fail("not implemented");
}
std::int32_t progress_percent(std::uint64_t, std::uint64_t) { return -1; }
shell::Json progress_payload(const UpdateProgress&) { return shell::Json::object(); }
shell::Result<void> emit_update_progress(shell::App&, const UpdateProgress&) { return shell::fail("not implemented"); }
std::string update_directory() { return "/tmp/velka-update"; }
shell::Result<void> ensure_safe_directory(const std::string&) { return shell::fail("not implemented"); }
shell::Result<void> start_installer(const std::string&) { return shell::fail("not implemented"); }
void delayed_exit(shell::App*) {}

void velka_update_begin(shell::Invoke& call) { call.responder.reject("not implemented"); }
void velka_update_chunk(shell::Invoke& call) { call.responder.reject("not implemented"); }
void velka_update_install(shell::Invoke& call) { call.responder.reject("not implemented"); }

}  // namespace velka
