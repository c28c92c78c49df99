// Medit .mesh writers: vertices and triangles, with optional normals,
// required edges, and markers made of extra vertices and quadrilaterals that
// show the node frames and the face atoms in a viewer.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/mark_bits.h"
#include "io/mesh_fc.h"
#include "io/mesh_fc_common.h"
#include "services/out_log.h"
#include "surface/pipeline/surface_pipeline.h"
#include "surface/topology/atom.h"

namespace fc_io_de::mesh_fc {

using common::FaceCorner;
using common::PointFormat;
using common::TextOut;

namespace {

// Euclidean length of a − b, used for glyph sizes, edge lengths and face perimeters.
double distance(const R3& a, const R3& b) {
  const R3 d = fc_math::sub(a, b);
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Mean distance from the node to the other corners of its faces.
double meanNeighbourDistance(const Node<R3>* node, std::vector<FaceCorner>& scratch) {
  common::facesAround(node, scratch);
  // Each face corner adds its two other corners, but the linear search in seen counts a neighbour
  // shared by two faces only once. A node inside a fan of six triangles therefore averages six
  // distances, not twelve. A node with no faces gives 0, which collapses its glyph onto the node.
  std::vector<const Node<R3>*> seen;
  double sum = 0.0;
  for (const FaceCorner& fc : scratch)
    for (int k : {1, 2}) {
      const Node<R3>* other = fc.face->cornerNode((fc.corner + k) % 3);
      if (std::find(seen.begin(), seen.end(), other) != seen.end()) continue;
      seen.push_back(other);
      sum += distance(node->point, other->point);
    }
  return seen.empty() ? 0.0 : sum / static_cast<double>(seen.size());
}

bool isFullSurfaceFrame(const tripole<R3>& frame) {
  return frame.type == TRIPOLE_SURFACE && (frame.flags & TRIPOLE_FULL_FRAME) != 0;
}

// The eight glyph vertices of a node frame: a square of the frame's tangent
// plane and a tick whose offset shows the frame's relative weight.
void frameGlyph(const Node<R3>* node, double maxWeight, std::vector<FaceCorner>& scratch, R3 out[8]) {
  const tripole<R3>& frame = node->frame;
  // Frames that are not full surface frames still yield eight points, all zero, so the vertex
  // count written by writeMesh3 stays exact.
  if (!isFullSurfaceFrame(frame)) {
    std::fill(out, out + 8, R3{});
    return;
  }
  const R3 p = node->point;
  // Axis 0 is taken as the normal and axis 1 as the in-plane direction of the first corner.
  const R3 normal = frame.axes.at(0);
  R3 tangent = frame.axes.at(1);
  // A zero largest weight shows every frame with weight 0.
  const double w = maxWeight != 0.0 ? frame.weight / maxWeight : 0.0;
  // The glyph scales with the local mesh: corners sit 0.35 of the mean neighbour distance out from
  // the node and 0.15 of that above it along the normal, so they float over the surface.
  const double length = 0.35 * meanNeighbourDistance(node, scratch);
  fc_math::setLength(tangent, length);
  const R3 up = fc_math::scale(0.15 * length, normal);
  R3 corner[4];
  corner[0] = fc_math::add(fc_math::add(p, up), tangent);
  // The turns add up to pi/8, 7pi/8, 9pi/8 and 15pi/8 about the normal through p, each corner
  // copying the previous one before turning.
  fc_math::rotateAroundAxis(corner[0], p, normal, fc_math::pi / 8);
  const double turns[3] = {3 * fc_math::pi / 4, fc_math::pi / 4, 3 * fc_math::pi / 4};
  for (int i = 1; i < 4; ++i) {
    corner[i] = corner[i - 1];
    fc_math::rotateAroundAxis(corner[i], p, normal, turns[i - 1]);
  }
  const R3 lift = fc_math::scale(0.1, up);
  // e lies on side corner0–corner1 at 0.5·(c0 + c1) + 0.5·w·(c1 − c0), and g2 is its mirror
  // through that side's midpoint, so g1 − g2 = w·(c1 − c0) + lift. With w = 0 the tick has no
  // width at the midpoint; with w = 1 it spans the whole side.
  const R3 e = fc_math::scale(0.5, fc_math::add(fc_math::add(corner[0], corner[1]),
                                                fc_math::scale(w, fc_math::sub(corner[1], corner[0]))));
  const R3 side = fc_math::sub(corner[3], corner[0]);
  const R3 g1 = fc_math::add(e, lift);
  const R3 g2 = fc_math::add(fc_math::sub(fc_math::add(corner[0], corner[1]), g1), lift);
  // g3 and g4 carry the tick across the square along corner0→corner3, each raised by one more
  // lift.
  const R3 g3 = fc_math::add(fc_math::add(g2, lift), side);
  const R3 g4 = fc_math::add(fc_math::add(g1, lift), side);
  // The order matters: writeMesh3 numbers these as b+1..b+8 and draws 1–4 as the plane quad and
  // 5–8 as the tick.
  const R3 all[8] = {corner[0], corner[1], corner[2], corner[3], g1, g2, g3, g4};
  std::copy(all, all + 8, out);
}

// The eight vertices of an atom's box of edge about s.
void atomBox(const atom<R3>* a, double s, R3 out[8]) {
  if (!isFullSurfaceFrame(a->frame)) {
    std::fill(out, out + 8, R3{});
    return;
  }
  const R3 c = a->position.point;
  const R3 normal = a->frame.axes.at(0);
  R3 tangent = a->frame.axes.at(1);
  fc_math::setLength(tangent, s);
  R3 p[4];
  // The bottom corners start s out along the tangent and 0.75·s up the normal; the turns add up to
  // pi/5, 4pi/5, 6pi/5 and 9pi/5.
  p[0] = fc_math::add(fc_math::add(c, fc_math::scale(0.75 * s, normal)), tangent);
  fc_math::rotateAroundAxis(p[0], c, normal, fc_math::pi / 5);
  const double turns[3] = {3 * fc_math::pi / 5, 2 * fc_math::pi / 5, 3 * fc_math::pi / 5};
  for (int i = 1; i < 4; ++i) {
    p[i] = p[i - 1];
    fc_math::rotateAroundAxis(p[i], c, normal, turns[i - 1]);
  }
  for (int i = 0; i < 4; ++i) {
    out[i] = p[i];
    // Points 4–7 repeat 0–3 raised by s, giving the top; the sides table in writeMesh3 relies on
    // this bottom-then-top order.
    out[i + 4] = fc_math::add(p[i], fc_math::scale(s, normal));
  }
}

template <class P> std::vector<Node<P>*> nodesOf(Facet<P>* surface) {
  // An absent children list gives an empty vector.
  std::vector<Node<P>*> nodes;
  if (surface->nodes->children())
    for (DE* child : *surface->nodes->children()) nodes.push_back(static_cast<Node<P>*>(child));
  return nodes;
}

template <class P> std::vector<Face<P>*> facesOf(Facet<P>* surface) {
  std::vector<Face<P>*> faces;
  if (surface->faces->children())
    for (DE* child : *surface->faces->children()) faces.push_back(static_cast<Face<P>*>(child));
  return faces;
}

template <class P>
void writeTriangles(TextOut& out, const std::vector<Face<P>*>& faces, const common::PointNumbers& numbers) {
  // A surface without faces gets no Triangles section.
  if (faces.empty()) return;
  out << "Triangles\n" << static_cast<std::uint64_t>(faces.size()) << '\n';
  for (const Face<P>* face : faces) {
    // Medit indices are one-based, so each dense number gets +1; every triangle has reference 0.
    for (int k = 0; k < 3; ++k) out << numbers.at(face->cornerNode(k)->id) + 1 << ' ';
    out << "0\n";
  }
}

// With the topology bit, the required edges as Edges and Ridges.
template <class P>
void writeRequiredEdges(TextOut& out, SaveFlags flags, const std::vector<Face<P>*>& faces,
                        const common::PointNumbers& numbers) {
  if ((flags & SAVE_TOPOLOGY_AND_MARKS) == 0) return;
  // The same test runs twice because the count must precede the list, and both passes must select
  // the same edges.
  std::uint64_t required = 0;
  for (const Face<P>* face : faces)
    for (int i = 0; i < 3; ++i)
      if (common::ownsEdge(face, i) && (face->edgeMarks[i] & MARK_REQUIRED)) ++required;
  if (required == 0) return;
  out << "Edges\n" << required << '\n';
  for (const Face<P>* face : faces)
    for (int i = 0; i < 3; ++i)
      if (common::ownsEdge(face, i) && (face->edgeMarks[i] & MARK_REQUIRED))
        out << numbers.at(face->cornerNode(i)->id) + 1 << ' ' << numbers.at(face->cornerNode((i + 1) % 3)->id) + 1
            << " 0\n";
  // Every written edge is also a ridge: with 3 required edges, Ridges lists 1, 2 and 3.
  out << "Ridges\n" << required << '\n';
  for (std::uint64_t i = 1; i <= required; ++i) out << i << '\n';
}

bool writeMesh3(SaveFlags flags, Facet<R3>* surface, const std::string& path) {
  const PointFormat format = PointFormat::fromConfig();
  const std::vector<Node<R3>*> nodes = nodesOf(surface);
  const std::vector<Face<R3>*> faces = facesOf(surface);
  const bool glyphs = (flags & SAVE_TRIPOLES) != 0;
  std::uint64_t atoms = 0;
  if (flags & SAVE_ATOMS)
    for (const Face<R3>* face : faces) atoms += face->atoms.size();
  const std::uint64_t n = nodes.size();
  // The nodes come first, then eight glyph points per node, then eight box points per atom. For
  // example, n = 100 with glyphs and 5 atoms gives 100 + 800 + 40 = 940. The quad indices below
  // rely on this layout.
  const std::uint64_t vertexCount = n + (glyphs ? 8 * n : 0) + 8 * atoms;
  std::vector<FaceCorner> scratch;

  TextOut out;
  if (!out.open(path)) return false;
  out << "MeshVersionFormatted 1\nDimension\n3\nVertices\n" << vertexCount << '\n';
  common::PointNumbers numbers;
  numbers.reserve(n);
  // Nodes get dense numbers 0..n−1 in children order; lookups by node id happen only after finish.
  std::uint32_t number = 0;
  for (const Node<R3>* node : nodes) {
    numbers.add(node->id, number++);
    out << format.text(node->point) << " 0\n";
  }
  numbers.finish();
  if (glyphs) {
    const double maxWeight = fc_mesh::maxTripoleWeight(*surface);
    R3 glyph[8];
    for (const Node<R3>* node : nodes) {
      frameGlyph(node, maxWeight, scratch, glyph);
      for (const R3& p : glyph) out << format.text(p) << " 0\n";
    }
  }
  if (atoms > 0) {
    // The box size: near the smaller edges, but small enough that the boxes
    // of all atoms together do not cover the surface.
    double sum = 0.0, shortest = 0.0, area2 = 0.0;
    std::uint64_t edges = 0;
    for (const Face<R3>* face : faces) {
      area2 += fc_math::triangleNormal(face->cornerNode(0)->point, face->cornerNode(1)->point,
                                       face->cornerNode(2)->point);
      for (int i = 0; i < 3; ++i) {
        if (!common::ownsEdge(face, i)) continue;
        const double length = distance(face->cornerNode(i)->point, face->cornerNode((i + 1) % 3)->point);
        shortest = edges == 0 ? length : std::min(shortest, length);
        sum += length;
        ++edges;
      }
    }
    const double mean = edges > 0 ? sum / static_cast<double>(edges) : 0.0;
    // For example, shortest 0.1 and mean 1 give max 0.15; area2 = 2 over 50 atoms gives
    // 0.2·sqrt(0.02) ≈ 0.028, which is taken as s0.
    const double s0 = std::min(std::max(shortest, 0.15 * mean), 0.2 * std::sqrt(0.5 * area2 / static_cast<double>(atoms)));
    R3 box[8];
    for (const Face<R3>* face : faces) {
      if (face->atoms.empty()) continue;
      double perimeter = 0.0;
      for (int i = 0; i < 3; ++i)
        perimeter += distance(face->cornerNode(i)->point, face->cornerNode((i + 1) % 3)->point);
      // Each face also caps the box at 0.17 of its mean edge length.
      const double s = std::min(s0, 0.17 * perimeter / 3.0);
      // Boxes follow the same face and atom order used to count atoms, so box j starts after n +
      // (glyphs ? 8n : 0) + 8j vertices.
      for (const atom<R3>* a : face->atoms) {
        atomBox(a, s, box);
        for (const R3& p : box) out << format.text(p) << " 0\n";
      }
    }
  }
  writeTriangles(out, faces, numbers);
  if (flags & SAVE_NORMALS) {
    out << "Normals\n" << n << '\n';
    for (const Node<R3>* node : nodes) {
      R3 normal{};
      // A node whose normal fails gets the zero vector, so there is still exactly one normal per
      // node.
      if (!common::nodeNormal(node, normal, scratch)) normal = R3{};
      out << format.text(normal) << '\n';
    }
    out << "NormalAtVertices\n" << n << '\n';
    // Only the first n vertices, the nodes, get normals: vertex i uses normal i.
    for (std::uint64_t i = 1; i <= n; ++i) out << i << ' ' << i << '\n';
  }
  if (glyphs || atoms > 0) {
    // Two quads per glyph and six per box: n = 100 with 5 atoms gives 200 + 30 = 230.
    out << "Quadrilaterals\n" << (glyphs ? 2 * n : 0) + 6 * atoms << '\n';
    if (glyphs)
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t b = n + 8 * i;
        out << b + 1 << ' ' << b + 2 << ' ' << b + 3 << ' ' << b + 4 << " 0\n";
        out << b + 5 << ' ' << b + 6 << ' ' << b + 7 << ' ' << b + 8 << " 1\n";
      }
    // One-based positions inside a box: 5–8 form the top, 1, 4, 3, 2 the bottom, and the rest the
    // four sides; all use reference 3.
    static constexpr int sides[6][4] = {{5, 6, 7, 8}, {5, 8, 4, 1}, {8, 7, 3, 4},
                                        {7, 6, 2, 3}, {6, 5, 1, 2}, {1, 4, 3, 2}};
    for (std::uint64_t j = 0; j < atoms; ++j) {
      const std::uint64_t b = n + (glyphs ? 8 * n : 0) + 8 * j;
      for (const auto& side : sides)
        out << b + side[0] << ' ' << b + side[1] << ' ' << b + side[2] << ' ' << b + side[3] << " 3\n";
    }
  }
  writeRequiredEdges(out, flags, faces, numbers);
  out << "End\n";
  return out.close();
}

bool writeMesh2(SaveFlags flags, Facet<R2>* surface, const std::string& path) {
  const PointFormat format = PointFormat::fromConfig();
  const std::vector<Node<R2>*> nodes = nodesOf(surface);
  const std::vector<Face<R2>*> faces = facesOf(surface);
  TextOut out;
  if (!out.open(path)) return false;
  out << "MeshVersionFormatted 1\nDimension\n2\nVertices\n" << static_cast<std::uint64_t>(nodes.size()) << '\n';
  common::PointNumbers numbers;
  numbers.reserve(nodes.size());
  std::uint32_t number = 0;
  for (const Node<R2>* node : nodes) {
    numbers.add(node->id, number++);
    out << format.text(node->point) << '\n';
  }
  numbers.finish();
  writeTriangles(out, faces, numbers);
  writeRequiredEdges(out, flags, faces, numbers);
  out << "End\n";
  return out.close();
}

}  // namespace

bool writeMeshFacet3(int mode, SaveFlags flags, Facet<R3>* surface, const std::string& path) {
  try {
    if (surface == nullptr) return false;
    // Mode 0 writes nothing and reports success; a null surface reports failure.
    if (mode == 0) return true;
    return writeMesh3(flags, surface, path);
  } catch (...) {
    // Any exception is passed on, tagged with this writer's name.
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11211315111");
  }
}

bool writeMeshFacet2(int mode, SaveFlags flags, Facet<R2>* surface, const std::string& path) {
  try {
    if (surface == nullptr) return false;
    if (mode == 0) return true;
    return writeMesh2(flags, surface, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11211315111");
  }
}

}  // namespace fc_io_de::mesh_fc
