#pragma once
// Object ids and the container registry. Every mesh object takes its id from
// one process-wide counter (from 1, in construction order, never reused);
// only containers are entered in the map, so that a million-element mesh adds
// a few entries, not a million. A DEHandle remembers {id, object} and can
// later tell whether it still names the same live object.

#include <cstdint>
#include <map>

class DE;

class ccb_container_id {
 public:
  // The next id; a container (isElement false) is also entered in the map.
  // Fails when the counter is exhausted or the id is already present.
  std::uint64_t registerContainerId(DE* object);
  // Erases a container's entry; nothing for null, id 0 or an element. Fails
  // when the id is not entered for this object.
  void unregisterContainerId(DE* object);
  // The container registered under the id, or null (also for 0 and elements).
  DE* lookup(std::uint64_t id) const;

  std::map<std::uint64_t, DE*> byId;
  std::uint64_t lastId = 0;
};

namespace de {
// The process-wide registry, built empty on first use.
ccb_container_id& registry();
}  // namespace de

// A remembered reference to any mesh object. Validating reads the object, so
// ask only while its memory is held (a pooled element: while its pool lives).
struct DEHandle {
  std::uint64_t id = 0;
  DE* object = nullptr;

  // Still the same live object. requireParent: an element must also sit in a
  // container that is still registered.
  bool isValid(bool requireParent) const;
};
