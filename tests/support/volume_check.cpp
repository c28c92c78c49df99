/*
 * Checks a tetrahedral volume mesh against the closed surface it was built on, collecting each
 * fault as a line of text in a Report rather than stopping at the first one. check first runs the
 * consistency checker on both meshes, then walks the cells twice. The first pass marks the nodes
 * of open cell faces. The second tests orientation and flatness, sums the volume, measures
 * dihedral angles and credits each open face's area to a surface triangle it lies on. The credited
 * areas, the volume enclosed by the surface and the twins of surface nodes are then compared with
 * what the cells gave.
 */
#include "support/volume_check.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_set>

#include "core/ring.h"
#include "core/tet_numbering.h"
#include "support/consistency.h"
#include "surface/topology/atom.h"

namespace volume_check {

namespace {

using namespace fc_math;

// Six times the signed volume, (b-a)·((c-a)×(d-a)), positive when d lies on the side of abc its
// normal (b-a)×(c-a) points to; for a = 0, b = x, c = y, d = z it is 1, a volume of 1/6.
double det(const R3& a, const R3& b, const R3& c, const R3& d) { return dot(sub(b, a), cross(sub(c, a), sub(d, a))); }

// Whether p lies on the triangle within a tolerance relative to its size.
bool onTriangle(const R3& p, const R3& a, const R3& b, const R3& c) {
  const R3 n = cross(sub(b, a), sub(c, a));
  const double area2 = length(n);
  const double scale = std::max({length(sub(b, a)), length(sub(c, a)), length(sub(c, b))});
  // |dot(p-a, n)| / |n| is p's distance from the triangle's plane, allowed up to 1e-9 of the
  // longest edge.
  if (std::fabs(dot(sub(p, a), n)) / area2 > 1e-9 * scale) return false;
  // Each w divided by area2 squared is p's barycentric weight of one corner; a weight below -1e-9
  // puts p outside across the opposite edge.
  const double w[3] = {dot(cross(sub(b, p), sub(c, p)), n), dot(cross(sub(c, p), sub(a, p)), n),
                       dot(cross(sub(a, p), sub(b, p)), n)};
  for (double x : w)
    if (x < -1e-9 * area2 * area2) return false;
  return true;
}

// Smallest dihedral angle of the cell in degrees, over its six edges: for edge i-j the normals of
// the planes through k and through l give the angle between the two faces meeting there.
double dihedralDegrees(const R3 p[4]) {
  double smallest = 180.0;
  for (int e = 0; e < 6; ++e) {
    const int i = fc_tet::edgeNode[e][0], j = fc_tet::edgeNode[e][1];
    int k = -1, l = -1;
    for (int m = 0; m < 4; ++m)
      if (m != i && m != j) (k < 0 ? k : l) = m;
    const R3 axis = sub(p[j], p[i]);
    const R3 n1 = cross(axis, sub(p[k], p[i]));
    const R3 n2 = cross(axis, sub(p[l], p[i]));
    const double c = dot(n1, n2) / (length(n1) * length(n2));
    // The clamp keeps rounding just past ±1 from turning acos into NaN.
    smallest = std::min(smallest, std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / 3.14159265358979323846);
  }
  return smallest;
}

}  // namespace

Report check(Mesh& mesh, Facet<R3>& surface) {
  Report r;
  for (const std::string& line : consistency::check(mesh)) r.faults.push_back("consistency: " + line);
  for (const std::string& line : consistency::check(surface)) r.faults.push_back("surface consistency: " + line);
  // The faces each surface triangle is covered by, as the sum of their areas.
  std::map<const Face<R3>*, double> covered;
  // Surface triangles a mesh node may lie on: those around its surface twin, and for a node with
  // an atom, the triangle owning the atom plus its neighbour when the atom sits on their shared
  // edge.
  const auto candidates = [](const Node<R3>* n, std::vector<const Face<R3>*>& out) {
    if (n->twin) fc_ring::forEachFace(n->twin, [&](Face<R3>* f, int) { out.push_back(f); });
    if (n->atom) {
      const Face<R3>* f = static_cast<const Face<R3>*>(n->atom->position.owner);
      out.push_back(f);
      if (n->atom->position.locationKind() == LOCATION_ON_EDGE && f->neighbour(n->atom->position.localIndex()))
        out.push_back(f->neighbour(n->atom->position.localIndex()));
    }
  };
  // Collected before the angle pass, so a thin cell can be classed by whether its nodes touch the
  // boundary.
  std::unordered_set<const Node<R3>*> onBoundary;
  if (const de_list* cells = mesh.cells->children())
    for (DE* child : *cells) {
      const Cell* const cell = static_cast<const Cell*>(child);
      for (int f = 0; f < 4; ++f)
        if (!cell->neighbours[f].cell)
          for (int k = 0; k < 3; ++k) onBoundary.insert(cell->node(fc_tet::faceNode[f][k]));
    }
  if (const de_list* cells = mesh.cells->children())
    for (DE* child : *cells) {
      Cell* const cell = static_cast<Cell*>(child);
      R3 p[4];
      for (int i = 0; i < 4; ++i) p[i] = cell->node(i)->point;
      const double v6 = det(p[0], p[1], p[2], p[3]);
      double longest = 0.0;
      for (int e = 0; e < 6; ++e)
        longest = std::max(longest, length(sub(p[fc_tet::edgeNode[e][1]], p[fc_tet::edgeNode[e][0]])));
      // The negated test also reports NaN volumes; flat means six volumes at most 1e-12 of the
      // longest edge cubed, so 1e-12 for unit edges.
      if (!(v6 > 0.0))
        r.faults.push_back("cell " + std::to_string(cell->id) + " not positive");
      else if (v6 <= 1e-12 * longest * longest * longest)
        r.faults.push_back("cell " + std::to_string(cell->id) + " flat");
      r.meshVolume += v6 / 6.0;
      const double angle = dihedralDegrees(p);
      r.minDihedralDegrees = std::min(r.minDihedralDegrees, angle);
      if (angle < 10.0) ++r.cellsUnder10Degrees;
      if (angle < 12.0) {
        ++r.cellsUnder12Degrees;
        bool steiner = false, boundary = false;
        for (int i = 0; i < 4; ++i) {
          const Node<R3>* const n = cell->node(i);
          if (!onBoundary.count(n)) continue;
          boundary = true;
          if (!n->twin) steiner = true;
        }
        // A Steiner node outranks a plain boundary node: such a cell is counted under Steiner
        // only.
        ++(steiner ? r.under12AtSteiner : boundary ? r.under12AtBoundary : r.under12Inside);
      }
      for (int f = 0; f < 4; ++f) {
        if (cell->neighbours[f].cell) continue;
        const int* row = fc_tet::faceNode[f];
        const Node<R3>* n[3] = {cell->node(row[0]), cell->node(row[1]), cell->node(row[2])};
        std::vector<const Face<R3>*> options;
        for (const Node<R3>* node : n) candidates(node, options);
        const Face<R3>* home = nullptr;
        // The first candidate holding all three nodes takes the face's area; a face that fits none
        // is a fault and credits nothing.
        for (const Face<R3>* t : options) {
          const R3 a = t->cornerPoint(0), b = t->cornerPoint(1), c = t->cornerPoint(2);
          if (onTriangle(n[0]->point, a, b, c) && onTriangle(n[1]->point, a, b, c) && onTriangle(n[2]->point, a, b, c)) {
            home = t;
            break;
          }
        }
        if (!home) {
          r.faults.push_back("boundary face of cell " + std::to_string(cell->id) + " lies on no surface triangle");
          continue;
        }
        covered[home] += 0.5 * length(cross(sub(n[1]->point, n[0]->point), sub(n[2]->point, n[0]->point)));
      }
    }
  double enclosed6 = 0.0;
  if (const de_list* faces = surface.faces->children())
    for (DE* child : *faces) {
      const Face<R3>* t = static_cast<const Face<R3>*>(child);
      const R3 a = t->cornerPoint(0), b = t->cornerPoint(1), c = t->cornerPoint(2);
      // Summed over a closed surface, dot(a, b×c) is six times the enclosed volume, its sign set
      // by the triangles' orientation.
      enclosed6 += dot(a, cross(b, c));
      const double area = 0.5 * length(cross(sub(b, a), sub(c, a)));
      const double got = covered.count(t) ? covered[t] : 0.0;
      // A triangle no cell face was credited to counts as covered by 0.
      if (std::fabs(got - area) > 1e-9 * area) r.faults.push_back("surface triangle " + std::to_string(t->id) +
                                                                  " covered by " + std::to_string(got) + " of " +
                                                                  std::to_string(area));
    }
  r.enclosedVolume = enclosed6 / 6.0;
  if (std::fabs(r.meshVolume - r.enclosedVolume) > 1e-9 * std::fabs(r.enclosedVolume))
    r.faults.push_back("volume " + std::to_string(r.meshVolume) + " against enclosed " +
                       std::to_string(r.enclosedVolume));
  if (const de_list* nodes = surface.nodes->children())
    for (DE* child : *nodes) {
      const Node<R3>* n = static_cast<const Node<R3>*>(child);
      // The twin must point back to this node and be a child of the mesh's node list.
      if (!n->twin || n->twin->twin != n || n->twin->parent != mesh.nodes)
        r.faults.push_back("surface node " + std::to_string(n->id) + " without mesh twin");
    }
  // Counts every mesh node without a twin, interior ones included.
  if (const de_list* nodes = mesh.nodes->children())
    for (DE* child : *nodes)
      if (!static_cast<const Node<R3>*>(child)->twin) ++r.steinerNodes;
  return r;
}

}  // namespace volume_check
