#include "surface/pipeline/mesh_atoms.h"

#include "core/elements.h"
#include "core/mesh.h"
#include "services/out_log.h"
#include "surface/topology/atom.h"

namespace fc_mesh_atoms {

void numberNodes(ContTyped<Node<R3>>* nodes) {
  const de_list* list = nodes->children();
  if (list == nullptr) return;
  std::int32_t number = 0;
  for (DE* child : *list) static_cast<Node<R3>*>(child)->number = number++;
}

void deleteFaceAtoms(Facet<R3>* surface) {
  try {
    if (surface == nullptr) fc_out_log::fail();
    const de_list* faces = surface->faces->children();
    if (faces == nullptr) return;
    for (DE* child : *faces) {
      Face<R3>* const face = static_cast<Face<R3>*>(child);
      while (!face->atoms.empty()) {
        atom<R3>* const first = face->atoms.front();
        const std::size_t before = face->atoms.size();
        delete first;
        if (face->atoms.size() == before) fc_out_log::fail();  // it did not leave the list
      }
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_atoms.11653220");
  }
}

}  // namespace fc_mesh_atoms
