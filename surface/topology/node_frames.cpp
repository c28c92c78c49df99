#include "surface/topology/node_frames.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/mark_bits.h"
#include "geometry/geom_curvature.h"
#include "geometry/geom_measure.h"
#include "geometry/geom_normal.h"
#include "geometry/mesh_search2.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/sys.h"
#include "surface/topology/frame_averaging.h"
#include "surface/topology/parametric_seam.h"

namespace {

using fc_math::add;
using fc_math::cross;
using fc_math::dot;
using fc_math::sub;

// 1 - cos 73 degrees: a volume direction keeps at least this wedge distance
// from every face corner.
constexpr double kVolumeClearance = 0.7071067811865476;

// A ridge end never fans out into more directions than an atom can link
// (link counts are bytes): with the ridge edge's own, 255 at most.
constexpr int kMostEndDirections = 254;

// The quarter turns an angle (radians) spans, by 41, 139, 221 and 319 degrees.
int quarterTurnClass(double a) {
  if (a < 0.7155849933176751) return 0;
  if (a <= 2.426007660272118) return 1;
  if (a < 3.857177646907468) return 2;
  if (a <= 5.567600313861911) return 3;
  return 4;
}

// Calls visit(face, corner) for each face in the node's ring, in ring order.
template <class Visit> void forEachFace(const Node<R3>& node, Visit&& visit) {
  for (const circular_connector* link = node.hub.next; link != &node.hub; link = link->next)
    if (link->ownerTypeId() == IDT_FACE) visit(static_cast<const Face<R3>*>(link->owner), static_cast<int>(link->slot));
}

// Work lists of the sector frames of one node. The frames are reserved to the
// sector count before any pointer into them is taken.
struct SectorFrames {
  std::vector<NodeSector> sectors;
  std::vector<tripole<R3>> frames;
  std::vector<const tripole<R3>*> built;
};

// The surface directions of the built sector frames, sector by sector, as the
// node frame's explicit directions.
void appendSurfaceDirections(const SectorFrames& work, tripole<R3>& frame) {
  for (const tripole<R3>* sectorFrame : work.built) {
    const int count = sectorFrame->surfaceDirectionCount();
    for (int i = 0; i < count; ++i) frame.addExplicitDirection(sectorFrame->surfaceDirection(i));
  }
}

// True when the node's faces have normals but the node has none: they
// cancel, the surface folding flat onto itself there.
bool foldsFlat(const Node<R3>& node) {
  R3 n;
  if (fc_geom_normal::nodeNormalAngleWeighted(node, n)) return false;
  bool faceNormal = false;
  forEachFace(node, [&](const Face<R3>* face, int) { faceNormal = faceNormal || face->unitNormal(n); });
  return faceNormal;
}

}  // namespace

std::uint64_t defineFacetNodesTripoles(Facet<R3>& facet, double h) {
  try {
    fc_run_control::setStageFraction(0.0);
    std::uint64_t folded = 0;
    const de_list* list = facet.nodes != nullptr ? facet.nodes->children() : nullptr;
    if (list != nullptr) {
      const double count = static_cast<double>(list->count);
      std::uint64_t i = 0;
      for (DE* child : *list) {
        if (i % 100 == 0) {
          fc_run_control::setStageFraction(static_cast<double>(i) / count);
          if (fc_run_control::isInterrupted()) return folded;
        }
        ++i;
        Node<R3>& node = *static_cast<Node<R3>*>(child);
        // A vertex that no face uses (the buffers keep such nodes) has no
        // curvature and no sectors; it keeps its frame, and smoothing passes
        // over it.
        if (node.incidentFaceCount() == 0) continue;
        if (!fc_tripole::defineNodeTripole(node, h)) ++folded;
      }
    }
    fc_run_control::setStageFraction(1.0);
    return folded;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1100055");
  }
}

namespace fc_tripole {

bool defineNodeTripole(Node<R3>& node, double h) {
  try {
    if (node.hasMark(MARK_RIDGECORNER))
      defineRidgeTripole(node, TRIPOLE_RIDGE_CORNER, h);
    else if (node.hasMark(MARK_RIDGEPEAK))
      defineRidgeTripole(node, TRIPOLE_RIDGE_PEAK, h);
    else if (node.hasMark(MARK_RIDGE))
      defineRidgeTripole(node, TRIPOLE_RIDGE, h);
    else if (node.anyIncidentEdgeHasMark(MARK_REQUIRED) ? !defineRequiredEdgeTripole(node, h)
                                                         : !defineCurvatureTripole(node, h))
      return false;
    if (!(node.frame.flags & TRIPOLE_FULL_FRAME)) fc_out_log::fail();
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11234855");
  }
}

bool defineCurvatureTripole(Node<R3>& node, double h) {
  try {
    tripole<R3>& frame = node.frame;
    // The reset comes first: the estimators store the node normal into this
    // type-1 frame.
    frame.reset(TRIPOLE_SURFACE, true);
    R3 direction;
    double raw[2] = {0.0, 0.0}, damped[2] = {0.0, 0.0};
    bool estimated = false;
    if (node.paramPos.patch != 0 &&
        fc_parsurface_seam::principalCurvatureDirections(&node, direction, damped[0], damped[1])) {
      raw[0] = damped[0];
      raw[1] = damped[1];
      estimated = true;
    }
    // A patch that can't answer falls back to the mesh.
    if (!estimated) estimated = fc_geom_curvature::curvatureAtNode(&node, direction, raw, damped);
    R3 normal;
    if (!estimated || !fc_geom_normal::nodeNormal(node, normal)) {
      if (foldsFlat(node)) return false;
      fc_out_log::fail();
    }
    frame.setFirstTangent(direction, true);
    const double flat = kFlatCurvature / h;
    if (std::fabs(damped[0]) > flat || std::fabs(damped[1]) > flat) frame.setCurvatures(damped[0], damped[1]);
    // An umbilic point has weight 0: its tangent carries no information.
    double weight = std::min(std::fabs(raw[0] - raw[1]), 1.0 / h);
    if (weight < 1e-6 / h) weight = 0.0;
    frame.weight = weight;
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11234851");
  }
}

bool defineRequiredEdgeTripole(Node<R3>& node, double h) {
  try {
    R3 n;
    const bool parametric = node.paramPos.patch != 0 && fc_geom_normal::parametricNormal(node.paramPos, n);
    if (!parametric && !fc_geom_normal::nodeNormalFromFaces(node, n)) {
      if (foldsFlat(node)) return false;
      fc_out_log::fail();
    }

    SectorFrames work;
    fc_mesh_search2::collectNodeSectors(&node, MARK_REQUIRED, work.sectors);
    work.frames.reserve(work.sectors.size());
    for (NodeSector& sector : work.sectors) {
      work.frames.emplace_back();
      tripole<R3>& sectorFrame = work.frames.back();
      if (!defineSectorTripole(node, sector, sectorFrame, TRIPOLE_FEATURE, &n, -1, false)) {
        work.frames.pop_back();
        continue;
      }
      sectorFrame.weight = sector.totalAngle;
      work.built.push_back(&sectorFrame);
    }

    tripole<R3> scratch;
    scratch.reset(TRIPOLE_SURFACE, false);
    scratch.setNormal(n);
    if (work.built.empty() || averageSurfaceTripoles(work.built, 2, true, false, false, false, scratch) == 0)
      fc_out_log::fail();

    tripole<R3>& frame = node.frame;
    frame.reset(TRIPOLE_FEATURE, true);
    frame.setNormal(scratch.axes[0]);
    frame.setFirstTangent(scratch.axes[1], false);
    frame.weight = 1.0 / h;
    appendSurfaceDirections(work, frame);
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.1834851");
  }
}

void defineRidgeTripole(Node<R3>& node, int kind, double h) {
  try {
    if (kind < TRIPOLE_RIDGE || kind > TRIPOLE_RIDGE_PEAK) fc_out_log::fail();
    SectorFrames work;
    const unsigned count = fc_mesh_search2::collectNodeSectors(&node, MARK_RIDGE, work.sectors);

    // Minimum dividing directions of the first and the later sectors.
    int first = -1, later = -1;
    bool withFirstEdge = false;
    if (node.touchesOpenEdge()) {
      // A border node: the sector angles alone decide.
    } else if (count == 1) {
      // A ridge line ends here: fan out all around.
      first = std::min(fc_sys::sysEnv().configuration.chordsPerCircle - 1, kMostEndDirections);
      withFirstEdge = kind != TRIPOLE_RIDGE_CORNER;
    } else if (count == 2) {
      // A ridge line passes: a reflex side gets a direction, and when neither
      // is reflex both do.
      const auto reflex = [](const NodeSector& s) { return s.gapAngle * 1.001 < s.totalAngle; };
      first = reflex(work.sectors[0]) ? 1 : 0;
      later = reflex(work.sectors[1]) ? 1 : 0;
      if (first == 0 && later == 0) first = later = 1;
    }

    work.frames.reserve(work.sectors.size());
    for (std::size_t k = 0; k < work.sectors.size(); ++k) {
      work.frames.emplace_back();
      tripole<R3>& sectorFrame = work.frames.back();
      if (!defineSectorTripole(node, work.sectors[k], sectorFrame, TRIPOLE_RIDGE, nullptr, k == 0 ? first : later,
                               withFirstEdge)) {
        work.frames.pop_back();
        continue;
      }
      sectorFrame.weight = work.sectors[k].totalAngle;
      work.built.push_back(&sectorFrame);
    }

    tripole<R3> scratch;
    scratch.reset(kind, false);
    if (work.built.empty() || averageTripoles(work.built, 2, true, false, false, false, scratch) == 0)
      fc_out_log::fail();

    tripole<R3>& frame = node.frame;
    frame.reset(kind, true);
    frame.setFrame(scratch.axes[0], scratch.axes[1]);
    frame.weight = 1.0 / h;
    appendSurfaceDirections(work, frame);
    defineNodeVolumeDirections(node);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11234852");
  }
}

bool defineSectorTripole(Node<R3>& node, NodeSector& sector, tripole<R3>& out, int type, const R3* normal,
                         int minimumDirections, bool withFirstEdge) {
  try {
    if (sector.faces.empty()) return false;
    const Face<R3>* firstFace = sector.faces.front();
    const Face<R3>* lastFace = sector.faces.back();
    const R3 P = node.point;
    const R3 S1 = firstFace->cornerPoint((firstFace->cornerOf(&node) + 1) % 3);
    const R3 S2 = lastFace->cornerPoint((lastFace->cornerOf(&node) + 2) % 3);
    R3 e1 = sub(S1, P), e2 = sub(S2, P);
    const bool closed = S1 == S2;
    const double a = std::acos(fc_math::cosAngle(e1, e2));

    R3 n;
    if (normal != nullptr) {
      n = *normal;
    } else if (closed || a > 0.75 * fc_math::pi) {
      if (!fc_geom_normal::nodeNormalFromFaces(node, n, &sector.faces)) return false;
    } else {
      bool ok = false;
      fc_math::triangleNormal(P, S1, S2, &n, &ok);
      if (!ok && !fc_geom_normal::nodeNormalFromFaces(node, n, &sector.faces)) return false;
    }

    const int q = quarterTurnClass(a);
    if (!fc_math::setLength(e1, 1.0) || !fc_math::setLength(e2, 1.0)) return false;
    R3 v;
    if (q % 2 == 1) {
      // About a right angle between the edges: halfway from e1 towards e2
      // across the normal.
      R3 w = cross(e2, n);
      if (dot(w, e1) < 0.0) w = fc_math::negate(w);
      v = add(e1, w);
    } else {
      // Nearly together or nearly opposite.
      v = dot(e1, e2) >= 0.0 ? add(e1, e2) : sub(e2, e1);
    }
    v = cross(cross(n, v), n);
    if (!fc_math::setLength(v, 1.0)) return false;

    out.reset(type, false);
    if (type == TRIPOLE_RIDGE) {
      out.setFrame(n, v);
    } else if (type == TRIPOLE_FEATURE) {
      out.setNormal(n);
      out.setFirstTangent(v, true);
    } else {
      fc_out_log::fail();
    }

    if (!sector.anglesValid) sector.computeAngles();
    int divisions = std::max(quarterTurnClass(sector.totalAngle) - 1, 0);
    if (minimumDirections >= 0) divisions = std::max(divisions, minimumDirections);
    if (divisions > 0) {
      std::vector<R3> directions;
      sector.divideByAngle(divisions, withFirstEdge, directions);
      for (const R3& d : directions) out.addExplicitDirection(d);
    }
    return true;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11235853");
  }
}

void defineNodeVolumeDirections(Node<R3>& node) {
  try {
    tripole<R3>& frame = node.frame;
    frame.volumeMask = 0;
    const R3 P = node.point;
    for (int i = 0; i < 6; ++i) {
      const R3 X = add(P, frame.direction(i));
      bool clear = true;
      forEachFace(node, [&](const Face<R3>* face, int corner) {
        if (!clear) return;
        const R3 N = face->cornerPoint((corner + 1) % 3);
        const R3 R = face->cornerPoint((corner + 2) % 3);
        if (fc_geom_measure::wedgeDistance(X, P, N, R) < kVolumeClearance) clear = false;
      });
      if (clear) frame.enableVolumeDirection(i);
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11250112");
  }
}

void defineEdgeVolumeDirections(tripole<R3>& frame, const R3& p0, const R3& p1, const R3& p2, const R3& p3) {
  try {
    frame.volumeMask = 0;
    const R3 p[4] = {p0, p1, p2, p3};
    const R3 M = fc_math::scale(0.5, add(p0, p2));
    const int count = frame.directionCount();
    for (int i = 0; i < count; ++i) {
      const R3 X = add(M, frame.direction(i));
      bool clear = true;
      for (int j = 0; j < 4 && clear; ++j)
        clear = fc_geom_measure::wedgeDistance(X, M, p[j], p[(j + 1) % 4]) >= kVolumeClearance;
      if (clear) frame.enableVolumeDirection(i);
    }
  } catch (...) {
    fc_out_log::rethrowTagged("fc_tripole.11250112");
  }
}

}  // namespace fc_tripole
