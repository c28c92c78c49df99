#pragma once
// Names of the meshing methods and of the nodes placements of the volume
// methods, and the map by which a request finds a method from its name.
// The method lookup keeps the command processor's name,
// fc_cmd::methodCodeByName.

#include <map>
#include <string>

namespace fc_mesh {

// Method ids; MM_UNDEFINED stands for a name that names no method.
enum MeshingMethod : int { MM_TRI_ORTO = 0, MM_QUAD = 1, MM_TET_ORTO = 2, MM_HEX = 3, MM_UNDEFINED = 4 };

// Nodes placement ids of the volume methods; NP_NONE where no placement was read.
enum NodesPlacement : int { NP_CARTESIAN = 0, NP_TET_ADAPTIVE = 1, NP_HEX_ADAPTIVE = 2, NP_NONE = 3 };

// "tri_orto", "quad", "tet_orto", "hex", indexed by MeshingMethod.
extern const char* const MeshingMethodNames[4];
// "cartesian", "tet_adaptive", "hex_adaptive", indexed by NodesPlacement.
extern const char* const NodesPlacementNames[3];

// Method name -> id and placement name -> id, built filled when the library
// loads. Lookups are exact and case-sensitive.
extern std::map<std::string, int> methodIdByName;
extern std::map<std::string, int> placementIdByName;

// (Re)fills both maps from the name tables.
void buildMethodMaps();

// MeshingMethodNames[method]; fails for an id outside 0..3.
const char* meshingMethodName(int method);

// "tetrahedral", "hexahedral", "prismatic", "pyramidal", indexed by supercell
// kind 0..3 (the statistics of a hex-dominant mesh); fails outside 0..3.
const char* elementKindAdjective(int kind);

}  // namespace fc_mesh

namespace fc_cmd {

// The MeshingMethod id of an exact method name, 4 for any other name.
int methodCodeByName(const std::string& name);

}  // namespace fc_cmd
