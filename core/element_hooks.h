#pragma once
// Calls from the element classes into records that higher subsystems own: the
// atoms that sit on faces and nodes, and the supercells that group cells.
// Declared here so that the core includes nothing above it; each is defined
// beside the record it serves.

#include "core/math.h"

template <class P> class atom;
class supercell;

namespace fc_element_hooks {

// Destroys and frees the atom; its destructor takes it off its face's list.
void destroyAtom(atom<R3>* a);
void destroyAtom(atom<R2>* a);

// Clears the atom's link to its node, which is going away.
void dropAtomNode(atom<R3>* a);
void dropAtomNode(atom<R2>* a);

// Dissolves the supercell (its members become free cells) and frees the record.
void destroySupercell(supercell* s);

}  // namespace fc_element_hooks
