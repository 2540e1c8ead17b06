// The native objects that pages refer to by a number (images, menus, menu items). Every entry
// belongs to the window whose page made it: a page reaches only its own window's entries, and
// closing the window drops them. An object lives while anything holds it (a table entry, a
// menu it is in, a window showing it), so the last owner to let go frees it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/result.h"

namespace shell {

using ResourceId = std::uint64_t;

class Resource {
 public:
  virtual ~Resource() = default;
  // The number pages use; given once by the table, never reused within a run.
  ResourceId rid() const { return rid_; }
  // What a page is told it asked for: "image", "menu", "menu item".
  virtual std::string_view kind() const = 0;

 private:
  friend class ResourceTable;
  ResourceId rid_ = 0;
};

// Main thread only.
class ResourceTable {
 public:
  // Gives `object` its number and enters it for `owner`.
  ResourceId add(const std::string& owner, std::shared_ptr<Resource> object);
  // Enters an object that already has a number again for `owner` (a menu lists an item whose
  // entry was closed); nothing when it is entered already.
  void keep(const std::string& owner, std::shared_ptr<Resource> object);
  // The owner's entry `rid`, or the error a page gets for an unknown or closed number.
  Result<std::shared_ptr<Resource>> find(std::string_view owner, ResourceId rid) const;
  template <class T>
  Result<std::shared_ptr<T>> find_as(std::string_view owner, ResourceId rid, std::string_view kind) const {
    auto found = find(owner, rid);
    if (!found) return Error{found.error()};
    auto typed = std::dynamic_pointer_cast<T>(found.value());
    if (!typed) return fail(wrong_kind_text(rid, found.value()->kind(), kind));
    return typed;
  }
  Result<void> close(std::string_view owner, ResourceId rid);
  // Drops every entry of `owner` (its window is gone).
  void release_owner(std::string_view owner);

  std::size_t entries() const;
  // Objects ever entered that are still alive, whoever holds them now.
  std::size_t live_objects();

 private:
  static std::string wrong_kind_text(ResourceId rid, std::string_view is, std::string_view wanted);

  ResourceId next_ = 1;
  std::size_t prune_at_ = 64;
  std::map<std::string, std::map<ResourceId, std::shared_ptr<Resource>>, std::less<>> owners_;
  std::vector<std::weak_ptr<Resource>> made_;
};

}  // namespace shell
