#pragma once
// The mesh file formats behind the save and load dispatch: writers of legacy
// VTK, Wavefront .obj, STL and Medit .mesh files, the frame and atom dumps of
// a surface, and the four readers. The dispatch (io/io_de.h) picks among
// them by extension, object type and flag bits. Beside them, the trace dumps
// of the volume mesher's grids.
//
// Writers take a mode (0 only checks: true without opening anything) and the
// absolute path; a null object gives false. A file that can't be opened, or
// whose writing fails, is reported as a warning and gives false.
// Readers empty the caller's list (entries only), append what they built on
// success, and report problems with the file as warnings that start with the
// file kind ("*.vtk file reading: ...").

#include <list>
#include <string>

#include "core/mesh.h"
#include "io/io_de.h"
#include "volume/grid/orto_mesh.h"

namespace fc_io_de::mesh_fc {

// Legacy VTK surfaces: triangles, and with SAVE_TOPOLOGY_AND_MARKS also edge
// and vertex cells with ELEMENTS_TYPE, ID_GROUP, ID_MATERIAL and mark arrays.
bool writeVtkFacet3(int mode, SaveFlags flags, Facet<R3>* surface, const std::string& path);
bool writeVtkFacet2(int mode, SaveFlags flags, Facet<R2>* surface, const std::string& path);
// Lone triangles, then quads as four-corner cells; no cell data.
bool writeVtkFacet3Plain(int mode, Facet<R3>* surface, const std::string& path);

// Legacy VTK volumes: tetrahedra (with SAVE_TOPOLOGY_AND_MARKS also the
// marked faces, edges and nodes); the boundary triangles only; the
// hex-dominant elements with their CELL_TYPE array.
bool writeVtkMeshElements(int mode, SaveFlags flags, Mesh* mesh, const std::string& path);
bool writeVtkMeshBoundary(int mode, Mesh* mesh, const std::string& path);
bool writeVtkMeshCellTypes(int mode, Mesh* mesh, const std::string& path);

// Wavefront .obj with per-sector normals at ridge nodes, groups and materials.
bool writeObj(int mode, Facet<R3>* surface, const std::string& path);
// STL: text when flags & 0x600 is exactly SAVE_STL_ASCII, binary otherwise.
bool writeStl(int mode, SaveFlags flags, Facet<R3>* surface, const std::string& path);

// Medit .mesh; flags add required edges (0x4), atom boxes (0x8), frame
// glyphs (0x20) and normals (0x80). The planar form writes no glyphs, boxes
// or normals: its nodes carry no spatial frames.
bool writeMeshFacet3(int mode, SaveFlags flags, Facet<R3>* surface, const std::string& path);
bool writeMeshFacet2(int mode, SaveFlags flags, Facet<R2>* surface, const std::string& path);

// Companion dumps of a surface, as legacy VTK point sets: the node frames'
// directions, and the face atoms with their links.
bool dumpNodeTripoles(int mode, Facet<R3>* surface, const std::string& path);
bool dumpAtoms(int mode, Facet<R3>* surface, const std::string& path);

// Trace dumps of the volume mesher's grids, as legacy VTK rectilinear grids
// with integer cell scalars (stored, active, the three classes, the distance
// to the surface; -10 for a cell without record), cells x fastest. The
// tripole grid's dump adds companions named path without extension + suffix
// + extension, after the grid file: "_t." the cell frames (flag
// SAVE_TRIPOLES), "_a_scalars." and "_a_vectors." (SAVE_ATOMS), "_a_links."
// (SAVE_ATOM_LINKS); their results are not passed on. False for a null grid
// and for a grid file that can't be written (then no companion is written).
bool dumpTripoleOrtoMesh(SaveFlags flags, TripoleOrtoMesh<R3>* grid, const std::string& path);
bool dumpHashOrtoMesh(HashOrtoMesh<R3>* grid, const std::string& path);
// The frames of the stored cells: each cell's centre once per signed
// direction of its frame, with the direction and the frame's weight.
bool dumpOrtoCellTripoles(TripoleOrtoMesh<R3>* grid, const std::string& path);
// The grid's atoms (stored cells in position order, each cell's list in
// order): every atom with its volume flags and frame weight; the node
// prototypes with their three direction families; the node prototypes with
// their links (one line cell per link, written by the atom with the smaller
// number) and a stub cell for every slot without partner, with the slot states.
bool dumpAtomScalars(TripoleOrtoMesh<R3>* grid, const std::string& path);
bool dumpAtomVectors(TripoleOrtoMesh<R3>* grid, const std::string& path);
bool dumpAtomLinks(TripoleOrtoMesh<R3>* grid, const std::string& path);

// Per-format saves of the dispatch: the writer by object type, or a refusal
// (a warning when report is set) for a type the format can't hold.
bool saveMesh(int mode, SaveFlags flags, DE* object, const std::string& path, bool report);
bool saveVtk(int mode, SaveFlags flags, DE* object, const std::string& path, bool report);
bool saveObj(int mode, DE* object, const std::string& path, bool report);
bool saveStl(int mode, SaveFlags flags, DE* object, const std::string& path, bool report);

// Readers. readVtk, readStl and readObj build one Facet<R3>, turning over
// the polygons listed against their neighbours' orientation
// (common::PolygonOrientation); readMesh a Facet<R2|R3> from its Triangles
// and a Wire<R2|R3> from its Edges, in that order, each triangle turned over
// when invert is set. A file that yields no face (readMesh: neither a face
// nor an edge) fails with the reader's syntax or "empty" message.
bool readVtk(const std::string& path, std::list<DE*>& objects);
bool readStl(const std::string& path, std::list<DE*>& objects);
bool readObj(const std::string& path, std::list<DE*>& objects);
bool readMesh(const std::string& path, std::list<DE*>& objects, bool invert);

}  // namespace fc_io_de::mesh_fc
