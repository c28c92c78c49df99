#pragma once
// The result checker of the meshing tests and benchmarks: what a meshed
// surface looks like for a target size h. Topology (closed, manifold,
// consistently oriented, Euler characteristic), which way it faces (signed
// volume), triangle shape (angles), edge lengths relative to h and, for a
// quad-dominant result, the quads (share of the area, corner angles,
// convexity).
//
// Its edge counts come from the faces' corner nodes alone, not from the
// neighbour tables, so it also judges a surface whose links are wrong.
//
//   const mesh_report::MeshReport r = mesh_report::report(*surface, h);
//   EXPECT_TRUE(r.closed() && r.manifold() && r.oriented());
//   EXPECT_EQ(r.euler, 2);
//   EXPECT_GT(r.signedVolume * inputVolume, 0.0);  // still facing the same way
//   std::cout << mesh_report::summary(r) << "\n";

#include <cstdint>
#include <string>

#include "core/mesh.h"

namespace mesh_report {

struct MeshReport {
  // Counts. A quad is two triangles joined across their diagonal: it counts
  // once in quads and not in triangles.
  std::uint64_t nodes = 0;      // nodes used by a face
  std::uint64_t triangles = 0;  // faces in no quad
  std::uint64_t quads = 0;
  std::uint64_t edges = 0;      // distinct node pairs of face edges, quad diagonals included

  // Topology.
  std::uint64_t borderEdges = 0;       // edges of one face
  std::uint64_t overusedEdges = 0;     // edges of more than two faces
  std::uint64_t misorientedEdges = 0;  // edges that two faces run in the same direction
  std::uint64_t multiFanNodes = 0;     // nodes whose faces do not form one fan
  int euler = 0;                       // nodes - edges + faces (triangles count)
  double signedVolume = 0.0;           // positive for a closed surface facing outward

  // Triangles (faces in no quad); angles in degrees. 0 without triangles.
  double minAngle = 0.0;
  double maxAngle = 0.0;
  double shareUnder30 = 0.0;  // share of the triangles with an angle under 30 degrees

  // Edges, lengths divided by h; quad diagonals left out. 0 without edges.
  double edgeMin = 0.0;
  double edgeMean = 0.0;
  double edgeMax = 0.0;

  // Quads: their share of the surface area, their corner angles in degrees
  // (a corner at the diagonal is the sum of its two triangles' angles) and
  // the largest fold, the angle between the normals of a quad's two
  // triangles (degrees). 0 without quads.
  double quadAreaShare = 0.0;
  double quadMinAngle = 0.0;
  double quadMaxAngle = 0.0;
  double quadMaxFold = 0.0;
  // The smallest scaled corner Jacobian of the quads: the sine of a corner's
  // angle, negative where the corner turns against the quad's own normal
  // (the cross product of its diagonals). Quads with a corner at or below 0
  // (a reflex or straight corner, or no normal) are not convex and no valid
  // element. 0 without quads.
  double quadMinJacobian = 0.0;
  std::uint64_t nonConvexQuads = 0;

  bool closed() const { return borderEdges == 0; }
  bool manifold() const { return overusedEdges == 0 && multiFanNodes == 0; }
  bool oriented() const { return misorientedEdges == 0; }
};

// The report of the surface for the size h (h > 0).
MeshReport report(const Facet<R3>& surface, double h);

// One line for a log: counts, topology, angles and edge lengths.
std::string summary(const MeshReport& r);

}  // namespace mesh_report
