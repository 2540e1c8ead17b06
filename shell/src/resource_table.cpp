#include "resource_table.h"

#include <algorithm>

namespace shell {

namespace {

std::string unknown_text(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " not found (closed, never made, or another window's)";
}

}  // namespace

ResourceId ResourceTable::add(const std::string& owner, std::shared_ptr<Resource> object) {
  object->rid_ = next_++;
  if (made_.size() >= prune_at_) prune_at_ = std::max<std::size_t>(64, 2 * live_objects());
  made_.push_back(object);
  ResourceId rid = object->rid_;
  owners_[owner].emplace(rid, std::move(object));
  return rid;
}

void ResourceTable::keep(const std::string& owner, std::shared_ptr<Resource> object) {
  if (object->rid_ == 0) {
    add(owner, std::move(object));
    return;
  }
  owners_[owner].try_emplace(object->rid_, std::move(object));
}

Result<std::shared_ptr<Resource>> ResourceTable::find(std::string_view owner, ResourceId rid) const {
  auto entries = owners_.find(owner);
  if (entries == owners_.end()) return fail(unknown_text(rid));
  auto found = entries->second.find(rid);
  if (found == entries->second.end()) return fail(unknown_text(rid));
  return found->second;
}

Result<void> ResourceTable::close(std::string_view owner, ResourceId rid) {
  auto entries = owners_.find(owner);
  if (entries == owners_.end() || entries->second.erase(rid) == 0) return fail(unknown_text(rid));
  return {};
}

void ResourceTable::release_owner(std::string_view owner) {
  auto entries = owners_.find(owner);
  if (entries == owners_.end()) return;
  // Objects may refer to each other; move them out first so that freeing one never walks a
  // map that is being changed.
  auto dropped = std::move(entries->second);
  owners_.erase(entries);
  dropped.clear();
}

std::size_t ResourceTable::entries() const {
  std::size_t count = 0;
  for (const auto& [owner, entries] : owners_) count += entries.size();
  return count;
}

std::size_t ResourceTable::live_objects() {
  std::erase_if(made_, [](const std::weak_ptr<Resource>& object) { return object.expired(); });
  return made_.size();
}

std::string ResourceTable::wrong_kind_text(ResourceId rid, std::string_view is, std::string_view wanted) {
  return "resource id " + std::to_string(rid) + " is " + std::string(is) + ", not " + std::string(wanted);
}

}  // namespace shell
