/*
 * Finds the feature and ridge edges of a triangulated surface and gathers them into ridge lines.
 * markFeatureEdges marks edges that are borders, are forced by a mark or are sharper than an
 * angle, then marks the nodes on those edges and the corners among them. buildRidgeLines walks the
 * free MARK_REQUIRED edges into lines between required nodes, then takes the edges left over.
 * findRefinedRidgeEdges runs these in turn, lets the ridge pruning drop stretches, and if any were
 * dropped it marks and builds again without them. MARK_LOCAL1 and MARK_CHARMED are scratch marks,
 * cleared again on a normal return.
 */
#include "surface/pipeline/feature_edges.h"

#include <cmath>
#include <list>
#include <vector>

#include "core/mark.h"
#include "core/mark_bits.h"
#include "core/math.h"
#include "core/ring.h"
#include "services/config.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "services/sys.h"
#include "surface/pipeline/ridge_atoms.h"
#include "surface/pipeline/ridge_pruning.h"

namespace fc_mesh_edgelines {

namespace {

template <class Visit> void forEachFace(Facet<R3>& facet, Visit visit) {
  if (const de_list* list = facet.faces->children())
    for (DE* child : *list) visit(static_cast<Face<R3>*>(child));
}

template <class Visit> void forEachNode(Facet<R3>& facet, Visit visit) {
  if (const de_list* list = facet.nodes->children())
    for (DE* child : *list) visit(static_cast<Node<R3>*>(child));
}

// The spokes of a node, each edge once: the outgoing spoke (edge k) of every
// face, and the incoming one (edge k + 2) where it is open. visit(face,
// edge, far node) answers true to stop the walk.
template <class Visit> void forEachSpoke(const Node<R3>* node, Visit visit) {
  // The hub ring holds a connector for each face at the node, and slot is the node's corner index
  // k in that face, so edge k leaves the node and edge k + 2 enters it.
  for (const circular_connector* link = node->hub.next; link != &node->hub; link = link->next) {
    if (link->ownerTypeId() != Face<R3>::kTypeId) continue;
    Face<R3>* face = static_cast<Face<R3>*>(link->owner);
    const int k = link->slot;
    const int incoming = (k + 2) % 3;
    // An incoming edge with a face across is that face's outgoing spoke, so only an open one is
    // visited here, which keeps each edge to one visit.
    if (face->neighbours[incoming].face == nullptr && visit(face, incoming, face->cornerNode(incoming))) return;
    if (visit(face, k, face->cornerNode((k + 1) % 3))) return;
  }
}

double radians(double degrees) { return degrees * fc_math::pi / 180.0; }

const Config& config() { return fc_sys::sysEnv().configuration; }

// Clears the scratch mark MARK_CHARMED from every edge and every node.
void clearCharmed(Facet<R3>& facet) {
  fc_mark::markAllFaceEdges(facet, MARK_CHARMED, false);
  facet.nodes->clearMarkOnChildren(MARK_CHARMED);
}

// Every ridge peak node becomes a required node as well.
void peaksRequired(Facet<R3>& facet) {
  fc_mark::markChildren(facet.nodes, MarkFilter{MARK_RIDGEPEAK, true}, MarkAction{MARK_REQUIRED, true});
}

}  // namespace

unsigned markFeatureEdges(Facet<R3>& facet, double edgeAngle, double cornerAngle, const FeatureMarks& m,
                          std::uint64_t force, std::uint64_t skip, std::uint64_t nodeMask, bool reset) {
  try {
    // With no mark to set, nothing changes (not even the reset) and the count is 0.
    if (m.edge == 0 && m.lineNode == 0 && m.corner == 0) return 0;
    // reset clears earlier edge marks of this kind and the node marks. Either way MARK_LOCAL1
    // starts clear, since it tells apart the edges marked in this call.
    if (reset) {
      fc_mark::markAllFaceEdges(facet, m.edge | MARK_LOCAL1, false);
      facet.nodes->clearMarkOnChildren(m.lineNode | m.corner);
    } else {
      fc_mark::markAllFaceEdges(facet, MARK_LOCAL1, false);
    }

    // The count is the edges marked plus the corner marks set, so a node in nodeMask that is also
    // a corner adds two.
    unsigned count = 0;
    forEachFace(facet, [&](Face<R3>* face) {
      for (int i = 0; i < 3; ++i) {
        const Face<R3>* across = face->neighbours[i].face;
        if (across != nullptr && across->id > face->id) continue;  // met from the face across
        if (skip != 0 && face->edgeHasMark(i, skip)) continue;
        if (i == face->quadEdge) continue;  // a quad's diagonal never is
        // A border edge (no face across) is always marked. An interior one is marked only when it
        // carries force or passes isFeatureEdge at edgeAngle.
        if (across != nullptr && !(force != 0 && face->edgeHasMark(i, force)) &&
            !fc_mark::isFeatureEdge(face, i, edgeAngle))
          continue;
        face->setEdgeMark(i, m.edge | MARK_LOCAL1, true, true);
        ++count;
      }
    });

    if (m.lineNode != 0 || m.corner != 0) {
      forEachNode(facet, [&](Node<R3>* node) {
        // Nodes with any nodeMask bit become corners outright, before their edges are looked at.
        if (nodeMask != 0 && node->hasMark(nodeMask)) {
          node->setMark(m.corner, true);
          ++count;
        }
        // Only the edges marked in this call count, so marks left by earlier
        // calls make no corners.
        unsigned edges = 0;
        R3 far[2];
        forEachSpoke(node, [&](Face<R3>* face, int e, Node<R3>* end) {
          if (!face->edgeHasMark(e, MARK_LOCAL1)) return false;
          if (edges < 2) far[edges] = end->point;
          ++edges;
          return false;
        });
        if (edges == 0) return;
        node->setMark(m.lineNode, true);
        if (m.corner == 0) return;
        bool corner = true;
        // A node on one edge, or on three or more, is a corner. On two, a cornerAngle above pi
        // makes none and one of zero or less makes every one. Otherwise the turn pi - J decides,
        // with J the angle at the node: a right angle gives J = pi/2 and a turn of pi/2, which is
        // a corner when cornerAngle <= pi/2, while a straight line turns 0.
        if (edges == 2) {
          if (cornerAngle > fc_math::pi) {
            corner = false;
          } else if (cornerAngle > 0.0) {
            const double J = std::acos(
                fc_math::cosAngle(fc_math::sub(far[0], node->point), fc_math::sub(far[1], node->point)));
            corner = fc_math::pi - J >= cornerAngle;
          }
        }
        if (!corner) return;
        node->setMark(m.corner, true);
        ++count;
      });
    }

    // Drops the scratch mark so that later calls and buildRidgeLines start clear.
    fc_mark::markAllFaceEdges(facet, MARK_LOCAL1, false);
    return count;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.12572554");
  }
}

unsigned buildRidgeLines(ridgelinecont& lines, Facet<R3>& facet) {
  try {
    lines.clear();
    fc_mark::markAllFaceEdges(facet, MARK_LOCAL1, false);  // MARK_LOCAL1: taken into a line
    const auto free = [](const Face<R3>* face, int e) {
      return face->edgeHasMark(e, MARK_REQUIRED) && !face->edgeHasMark(e, MARK_LOCAL1);
    };

    // Traces start from the required nodes first, so open lines run from one required node to the
    // next.
    std::vector<Node<R3>*> stack;
    forEachNode(facet, [&](Node<R3>* node) {
      if (node->hasMark(MARK_REQUIRED)) stack.push_back(node);
    });

    unsigned taken = 0;
    // Every line from s, until a trace from it finds no edge.
    const auto traceFrom = [&](Node<R3>* s) {
      for (;;) {
        ridgeline* line = nullptr;
        Node<R3>* cur = s;
        const Node<R3>* prev = nullptr;
        for (;;) {
          Face<R3>* face = nullptr;
          int edge = 0;
          Node<R3>* next = nullptr;
          forEachSpoke(cur, [&](Face<R3>* f, int e, Node<R3>* far) {
            // Only edges still free count, and never the step straight back to the node just left.
            if (!free(f, e) || far == prev) return false;
            face = f;
            edge = e;
            next = far;
            return true;
          });
          if (face == nullptr) {
            // A required node with no required edge at all becomes a line of its one node. A node
            // whose edges were all taken by earlier traces gets no line.
            if (line == nullptr && !s->anyIncidentEdgeHasMark(MARK_REQUIRED)) {
              lines.lines.push_back(std::make_unique<ridgeline>());
              lines.lines.back()->nodes.push_back(s);
            }
            break;
          }
          if (line == nullptr) {
            lines.lines.push_back(std::make_unique<ridgeline>());
            line = lines.lines.back().get();
            line->nodes.reserve(4);
            line->nodes.push_back(s);
          }
          face->setEdgeMark(edge, MARK_LOCAL1, true, true);
          line->nodes.push_back(next);
          ++taken;
          // At a node that is not required, the trace goes on along the first free spoke, and any
          // other free edges there are left to later traces.
          if (next->hasMark(MARK_REQUIRED) || next == s) break;
          prev = cur;
          cur = next;
        }
        // s is traced again until a trace takes no edge, so every free edge leaving s ends up in a
        // line.
        if (line == nullptr) return;
      }
    };

    // The nodes from the top of the stack, then the closed loops left: the
    // next loop starts at the first untaken edge in face order. Earlier faces
    // have none left, so the search goes on from where the last one was found.
    const de_list* faces = facet.faces->children();
    auto at = faces != nullptr ? faces->begin() : decltype(faces->begin()){};
    for (;;) {
      while (!stack.empty()) {
        Node<R3>* s = stack.back();
        stack.pop_back();
        traceFrom(s);
      }
      if (faces == nullptr) break;
      // The corner at the start of the first free edge in face order seeds the next trace.
      for (; at != faces->end() && stack.empty(); ++at) {
        Face<R3>* face = static_cast<Face<R3>*>(*at);
        for (int i = 0; i < 3 && stack.empty(); ++i)
          if (free(face, i)) stack.push_back(face->cornerNode(i));
        // The break skips ++at, so the same face is searched again after the trace, since it may
        // hold another free edge.
        if (!stack.empty()) break;
      }
      if (stack.empty()) break;
    }

    fc_mark::markAllFaceEdges(facet, MARK_LOCAL1, false);
    lines.classifyLines();
    // taken counts the edges put into lines; a single-node line adds none.
    return taken;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.12572554");
  }
}

unsigned findRefinedRidgeEdges(Facet<R3>& facet, ridgelinecont& lines, const SizingResult& sizing,
                               const fc_mesh::TraceOutput& trace) {
  try {
    using fc_io_de::SAVE_TOPOLOGY_AND_MARKS;
    const Config& cfg = config();
    // The configured angles are in degrees.
    const double ridgeAngle = radians(cfg.ridgeAngle);
    const double userCornerAngle = radians(cfg.cornerAngleUserFeatureLine);
    constexpr double noAngle = 2.0 * fc_math::pi;  // no interior edge turns this much
    constexpr std::uint64_t user = MARK_RIDGE_USER | MARK_FEATURE_USER;
    // required marks edges MARK_REQUIRED and makes only the corners required nodes. ridges marks
    // edges, the nodes on them and the corners MARK_RIDGE, and the corners also MARK_RIDGECORNER.
    const FeatureMarks required{MARK_REQUIRED, 0, MARK_REQUIRED};
    const FeatureMarks ridges{MARK_RIDGE, MARK_RIDGE, MARK_RIDGE | MARK_RIDGECORNER};

    fc_run_control::setStageFraction(0.0);
    clearCharmed(facet);
    lines.clear();
    // User ridge edges count as user feature edges, so the forced user pass takes them.
    fc_mark::markFaceEdges(facet, MarkFilter{MARK_RIDGE_USER, true}, MarkAction{MARK_FEATURE_USER, true});

    // User lines and borders, then the sharp edges, then the ridges.
    markFeatureEdges(facet, noAngle, userCornerAngle, required, user, 0, 0, true);
    // Sharp edges add to the required ones: there is no reset, and edges already required are
    // skipped so they are not marked again.
    markFeatureEdges(facet, ridgeAngle, ridgeAngle, required, 0, MARK_REQUIRED, 0, false);
    // This pass resets only the ridge marks, and a user ridge edge is a ridge whatever its angle.
    markFeatureEdges(facet, ridgeAngle, ridgeAngle, ridges, MARK_RIDGE_USER, 0, 0, true);
    peaksRequired(facet);

    // At trace level 1 the raw required edges are written twice, the second time with marks.
    fc_mesh::writeTrace(trace, 1, &facet, "02.1", "(req_edges_raw)", "", 0);
    fc_mesh::writeTrace(trace, 1, &facet, "02.1", "(req_edges_raw)", "_m", SAVE_TOPOLOGY_AND_MARKS);

    buildRidgeLines(lines, facet);
    // result sums what the two pruning calls return.
    unsigned result = static_cast<unsigned>(skipShortConcaveRidgeEdges(
        lines, FeatureMarks{MARK_REQUIRED | MARK_RIDGE, MARK_RIDGE, MARK_REQUIRED | MARK_RIDGE | MARK_RIDGECORNER}));
    setLineCurvatures(lines, sizing.h);
    lines.placeAtomPositions();

    fc_run_control::setStageFraction(0.1);
    fc_run_control::pushSubRange(0.1, 0.9);
    std::list<RidgeFragment> fragments;
    result += static_cast<unsigned>(skipNearRidgeEdges(lines, sizing.hMinRatio, fragments, facet, trace));
    fc_run_control::popSubRange();
    fc_run_control::setStageFraction(0.9);
    // On an interrupt the atom positions stay placed and MARK_CHARMED stays set.
    if (fc_run_control::isInterrupted()) return result;

    lines.clearAtomPositions();
    // With nothing dropped, the lines built above stand.
    if (fragments.empty()) {
      clearCharmed(facet);
      return result;
    }

    // The same marking without the dropped stretches; the nodes of user
    // lines now carry the user marks themselves.
    markSkippedFragments(fragments);
    markFeatureEdges(facet, noAngle, userCornerAngle, FeatureMarks{MARK_REQUIRED, user, MARK_REQUIRED}, user, 0, 0,
                     true);
    // Edges with MARK_CHARMED are skipped in the sharp and ridge passes, while the user pass still
    // forces every user edge.
    markFeatureEdges(facet, ridgeAngle, ridgeAngle, required, 0, MARK_REQUIRED | MARK_CHARMED, 0, false);
    markFeatureEdges(facet, ridgeAngle, ridgeAngle, ridges, MARK_RIDGE_USER, MARK_CHARMED, 0, true);
    peaksRequired(facet);
    // A node marked MARK_CHARMED loses MARK_REQUIRED before the lines are built again.
    fc_mark::markChildren(facet.nodes, MarkFilter{MARK_CHARMED, true}, MarkAction{MARK_REQUIRED, false});
    buildRidgeLines(lines, facet);
    clearCharmed(facet);
    fc_run_control::setStageFraction(1.0);
    return result;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh_edgelines.12572354");
  }
}

}  // namespace fc_mesh_edgelines
