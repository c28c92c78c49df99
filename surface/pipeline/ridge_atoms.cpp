#include "surface/pipeline/ridge_atoms.h"

#include <algorithm>
#include <cmath>

#include "core/math.h"
#include "core/ring.h"
#include "geometry/geom_curvature.h"
#include "geometry/mesh_search2.h"
#include "services/out_log.h"

namespace fc_mesh_edgelines {

namespace {

bool unit(R3& v) { return fc_math::setLength(v, 1.0); }

// The inner bisector of the bend at the middle of three points; false when
// a direction can't be formed.
bool bisector(const R3& before, const R3& at, const R3& after, R3& out) {
  R3 u = fc_math::sub(before, at);
  R3 v = fc_math::sub(after, at);
  if (!unit(u) || !unit(v)) return false;
  out = fc_math::add(u, v);
  return unit(out);
}

// The curvature of the line at interior node x, measured along the line;
// false when the line is straight there or a direction can't be formed.
bool curvatureAlongLine(const std::vector<Node<R3>*>& nodes, std::size_t x, double& k) {
  const R3* W[5] = {};
  for (std::size_t j = 0; j < 5; ++j) {
    if (x + j < 2 || x + j - 2 >= nodes.size()) continue;
    W[j] = &nodes[x + j - 2]->point;
  }
  const R3& X = *W[2];
  R3 T[3];
  bool has[3] = {false, false, false};
  if (!bisector(*W[1], X, *W[3], T[1])) return false;
  has[1] = true;
  has[0] = W[0] != nullptr && bisector(*W[0], *W[1], X, T[0]);
  has[2] = W[4] != nullptr && bisector(X, *W[3], *W[4], T[2]);
  // Neighbouring bisectors that turn by more than 60 degrees are not used.
  for (int j : {0, 2})
    if (has[j] && fc_math::dot(T[j], T[1]) < 0.5) has[j] = false;
  for (int j : {0, 2}) {
    if (has[j]) continue;
    // T(1) without its component along the way to the neighbour; at a line
    // end its mirror image about that.
    R3 d = fc_math::sub(*W[j + 1], X);
    if (!unit(d)) return false;
    R3 P = fc_math::cross(d, fc_math::cross(T[1], d));
    if (!unit(P)) return false;
    if (W[j == 0 ? 0 : 4] != nullptr) {
      T[j] = P;
    } else {
      T[j] = fc_math::sub(fc_math::scale(2.0 * fc_math::dot(T[1], P), P), T[1]);
      if (!unit(T[j])) return false;
    }
  }
  return fc_geom_curvature::lineCurvature(*W[1], X, *W[3], T[0], T[1], T[2], k);
}

// A node's vertex position in its first triangle; a node without one is an
// internal error.
meshposition vertexPosition(Node<R3>* node) {
  Face<R3>* face = fc_mesh_search2::firstFaceOfNode(node);
  if (face == nullptr) fc_out_log::fail();
  meshposition position;
  position.initOnFace(node->point, face, LOCATION_AT_VERTEX, face->cornerOf(node));
  return position;
}

}  // namespace

void setLineCurvatures(ridgelinecont& lines, double h) {
  try {
    const double least = 0.001 / h;
    for (const auto& line : lines.lines) {
      const std::vector<Node<R3>*>& nodes = line->nodes;
      for (Node<R3>* node : nodes) node->frame.setK1(0.0);
      for (std::size_t x = 1; x + 1 < nodes.size(); ++x) {
        double k = 0.0;
        if (curvatureAlongLine(nodes, x, k) && std::fabs(k) > least) nodes[x]->frame.setK1(k);
      }
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.1102355");
  }
}

void applyLineNodeSizes(ridgelinecont& lines) {
  try {
    for (const auto& line : lines.lines) {
      const std::vector<Node<R3>*>& nodes = line->nodes;
      const std::size_t n = nodes.size();
      if (n < 3) continue;
      tripole<R3>& first = nodes.front()->frame;
      first.size = first.sizeLimitedByCurvature(nodes[1]->frame.dominantCurvature());
      tripole<R3>& last = nodes.back()->frame;
      last.size = last.sizeLimitedByCurvature(nodes[n - 2]->frame.dominantCurvature());
      for (std::size_t k = 1; k + 1 < n; ++k) nodes[k]->frame.size = nodes[k]->frame.sizeLimitedByOwnCurvature();
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.1107355");
  }
}

int createRidgeLineAtoms(ridgelinecont& lines) {
  try {
    EndAtomMap ends;
    int created = 0;
    for (ridgeline* line : lines.sortByPriority())
      if (!line->nodes.empty()) created += createLineAtoms(*line, &ends);
    lines.clearOrder();
    return created;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.12572554");
  }
}

int createLineAtoms(ridgeline& line, EndAtomMap* ends) {
  try {
    if (line.nodes.empty()) return 0;
    const bool single = line.nodes.size() == 1;
    const std::size_t c = line.positions.size();
    int created = 0;
    for (std::size_t b = 0; b < c; ++b) {
      const atompositioninedge& P = line.positions[b];
      atom<R3>* a = nullptr;
      if (b == 0 || b + 1 == c) {
        Node<R3>* N = P.nodeAtom();
        if (ends != nullptr && ends->contains(N->id)) continue;  // made by a line of higher priority
        a = atom<R3>::createOnSurface(vertexPosition(N), &N->frame, false, false);
        if (ends != nullptr) (*ends)[N->id] = a;
      } else if (P.state >= 0) {
        Node<R3>* N = P.nodeAtom();
        a = atom<R3>::createOnSurface(vertexPosition(N), &N->frame, false, false);
      } else {
        const FaceEdge side = EdgeFaces(P.edgeAtom(0), P.edgeAtom(1), 1).firstSide();
        if (side.face == nullptr) fc_out_log::fail();
        meshposition at;
        at.initOnFace(P.point, side.face, LOCATION_ON_EDGE, side.edge);
        // The frame field there; where none can be formed the position gets
        // no atom, since an atom without frame and size could not be sown.
        a = atom<R3>::createOnSurface(at, nullptr, true, false);
        if (a == nullptr) continue;
      }
      if (single) {
        a->priority = 255;
        a->subPriority = 255;
      } else {
        a->priority = static_cast<std::uint8_t>(std::min<std::size_t>(std::min(b + 1, c - b), 255));
        a->subPriority = static_cast<std::uint8_t>(std::min<std::size_t>(c, 255));
      }
      ++created;
    }
    return created;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.12572554");
  }
}

}  // namespace fc_mesh_edgelines
