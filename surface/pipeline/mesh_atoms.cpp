#include "surface/pipeline/mesh_atoms.h"

#include "core/elements.h"

namespace fc_mesh_atoms {

void numberNodes(ContTyped<Node<R3>>* nodes) {
  const de_list* list = nodes->children();
  if (list == nullptr) return;
  std::int32_t number = 0;
  for (DE* child : *list) static_cast<Node<R3>*>(child)->number = number++;
}

}  // namespace fc_mesh_atoms
