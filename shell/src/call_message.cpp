/*
 * Takes one page call apart: the variant is unpacked into a CallMessage, its payload becomes JSON
 * arguments or raw bytes, and its document address is cut down to an origin. The parsing functions
 * keep no state and report bad input through their return value. CallLedger alone remembers
 * earlier calls, so its answer depends on the order in which they are offered.
 */
#include "call_message.h"

#include <glib.h>

#include "asset_scheme.h"
#include "invoke_protocol.h"
#include "json_reader.h"
#include "weburl/url.h"

namespace shell {

std::optional<CallMessage> read_call_message(GVariant* parameters) {
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(protocol::CALL_MESSAGE_TYPE))) {
    return std::nullopt;
  }
  CallMessage message;
  gboolean main_frame = FALSE;
  const char* address = nullptr;
  const char* command = nullptr;
  GVariant* payload = nullptr;
  guint64 page = 0, frame = 0, instance = 0, sequence = 0;
  // Each "&s" borrows its text from the parameters, while "v" hands over a new reference to the
  // payload, which the message must release. The type check above has to come first, as the format
  // must fit the variant.
  g_variant_get(parameters, "(ttb&stt&sv)", &page, &frame, &main_frame, &address, &instance, &sequence, &command,
                &payload);
  message.payload = {payload, &g_variant_unref};
  message.page_id = page;
  message.frame_id = frame;
  message.main_frame = main_frame;
  message.document_address = address;
  message.instance = instance;
  message.sequence = sequence;
  message.command = command;
  return message;
}

Result<Payload> read_payload(GVariant* payload) {
  if (payload && g_variant_is_of_type(payload, G_VARIANT_TYPE_STRING)) {
    // The serialised text itself: the JSON reader checks its UTF-8 as it reads, so the
    // variant's own check would be a second pass over megabytes. A text ends in one NUL.
    const auto* text = static_cast<const char*>(g_variant_get_data(payload));
    const gsize size = g_variant_get_size(payload);
    // The stored size counts the NUL: "{}" has size 3, and the reader gets 2 characters.
    if (!text || size == 0 || text[size - 1] != '\0') return fail(std::string(INVALID_JSON_TEXT));
    auto parsed = read_json_arguments(std::string_view(text, size - 1));
    if (!parsed) return fail(parsed.error());
    return Payload(std::move(parsed.value()));
  }
  if (payload && g_variant_is_of_type(payload, G_VARIANT_TYPE_BYTESTRING)) {
    gsize size = 0;
    const auto* first = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(payload, &size, 1));
    // An empty array comes back as null and counts as zero bytes, not as a failure.
    if (!first) return Payload(std::vector<std::uint8_t>());
    return Payload(std::vector<std::uint8_t>(first, first + size));
  }
  return fail("the payload is neither a JSON text nor bytes");
}

Result<PageOrigin> caller_origin(std::string_view document_address) {
  constexpr const char* NO_ORIGIN = "the calling document has no origin";
  if (document_address.empty()) return fail(NO_ORIGIN);
  auto parsed = weburl::parse(document_address);
  if (!parsed || !parsed->has_host() || parsed->hostname().empty()) return fail(NO_ORIGIN);
  PageOrigin origin;
  origin.local = parsed->scheme() == ASSET_SCHEME;
  // The origin alone, so that no grant can depend on what the page may rewrite.
  origin.url = parsed->protocol() + "//" + parsed->host() + "/";
  return origin;
}

bool CallLedger::first_delivery(std::uint64_t instance, std::uint64_t sequence) {
  for (auto& seen : seen_) {
    // A last sequence of 0 marks an unused slot, so instance 0 cannot match one by accident.
    if (seen.last_sequence != 0 && seen.instance == instance) {
      // Gaps are fine, going back is not: after 5, 7 is accepted and a later 6 refused.
      if (sequence <= seen.last_sequence) return false;
      seen.last_sequence = sequence;
      return true;
    }
  }
  if (sequence == 0) return false;
  // Slots are reused in turn, so a ninth instance replaces the one added first, however recently
  // that one called.
  seen_[next_slot_] = Seen{instance, sequence};
  next_slot_ = (next_slot_ + 1) % KEPT_INSTANCES;
  return true;
}

}  // namespace shell
