#include "json_tree.h"

#include <cstddef>
#include <vector>

namespace shell {

namespace {

// The value itself when it holds no other values; an empty array or object otherwise, whose
// members are filled in later with room for all of them.
Json flat_copy(const Json& value) {
  if (value.is_array()) {
    Json copy = Json::array();
    copy.get_ref<Json::array_t&>().reserve(value.size());
    return copy;
  }
  if (value.is_object()) {
    Json copy = Json::object();
    copy.get_ref<Json::object_t&>().reserve(value.size());
    return copy;
  }
  return value;
}

bool has_members(const Json& value) { return value.is_structured() && !value.empty(); }

}  // namespace

Json copy_json(const Json& value) {
  struct Step {
    const Json* from;
    Json* to;  // stays valid: each container is reserved to its final size before filling
    std::size_t next = 0;
  };
  Json copy = flat_copy(value);
  std::vector<Step> steps;
  if (has_members(value)) steps.push_back({&value, &copy});
  while (!steps.empty()) {
    Step& step = steps.back();
    if (step.next == step.from->size()) {
      steps.pop_back();
      continue;
    }
    std::size_t index = step.next++;
    const Json* item = nullptr;
    Json* placed = nullptr;
    if (step.from->is_array()) {
      item = &(*step.from)[index];
      auto& items = step.to->get_ref<Json::array_t&>();
      items.push_back(flat_copy(*item));
      placed = &items.back();
    } else {
      const auto& member = *(step.from->get_ref<const Json::object_t&>().begin() + static_cast<std::ptrdiff_t>(index));
      item = &member.second;
      auto& members = step.to->get_ref<Json::object_t&>();
      members.emplace_back(member.first, flat_copy(*item));
      placed = &members.back().second;
    }
    if (has_members(*item)) steps.push_back({item, placed});
  }
  return copy;
}

std::string dump_json(const Json& value) {
  std::string text;
  // The library's own writer for numbers and strings, so every scalar is written as dump()
  // writes it; only the walk over containers is ours.
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char, std::string>(text), ' ',
                                            Json::error_handler_t::replace);
  struct Step {
    const Json* container;
    std::size_t next = 0;
  };
  std::vector<Step> steps;
  Json key = "";
  auto write = [&](const Json& item) {
    if (!has_members(item)) {
      writer.dump(item, false, false, 0);
      return;
    }
    text.push_back(item.is_array() ? '[' : '{');
    steps.push_back({&item});
  };
  write(value);
  while (!steps.empty()) {
    Step& step = steps.back();
    const Json* container = step.container;
    if (step.next == container->size()) {
      text.push_back(container->is_array() ? ']' : '}');
      steps.pop_back();
      continue;
    }
    std::size_t index = step.next++;
    if (index > 0) text.push_back(',');
    if (container->is_array()) {
      write((*container)[index]);
    } else {
      const auto& member =
          *(container->get_ref<const Json::object_t&>().begin() + static_cast<std::ptrdiff_t>(index));
      key.get_ref<std::string&>() = member.first;
      writer.dump(key, false, false, 0);
      text.push_back(':');
      write(member.second);
    }
  }
  return text;
}

}  // namespace shell
