#include "surface/pipeline/model_frame.h"

#include <algorithm>
#include <cmath>

#include "core/elements.h"
#include "services/out_log.h"

namespace fc_mesh {

namespace {

R3 currentOrigin{};

// How many steps (model sizes) the centre must lie from 0 before an axis
// moves. Nearer, the coordinate tolerance stays below 5e-6 of the model's
// size, far finer than any element, and the run keeps the caller's own
// coordinates; a million sizes away it reaches the size of the details.
constexpr double kFarSteps = 1024.0;

// The origin on one axis: 0 unless the centre lies at least kFarSteps steps
// from it, else the multiple of the step nearest the centre. With the span
// below one step, every coordinate x of the axis then lies within a factor
// of two of o (o/2 <= x <= 2 o for o > 0), so x - o is exact, and so is
// adding o back to it.
double axisOrigin(double lo, double hi, double step) {
  const double centre = lo + 0.5 * (hi - lo);
  if (!(std::fabs(centre) >= kFarSteps * step)) return 0.0;
  return step * std::nearbyint(centre / step);
}

// x moved into the frame of the axis origin o or out of it. An axis with the
// origin 0 keeps its coordinate as it is (a -0 stays -0).
double toFrame(double x, double o) { return o == 0.0 ? x : x - o; }
double fromFrame(double x, double o) { return o == 0.0 ? x : x + o; }

R3 intoFrame(const R3& p, const R3& o) { return R3{toFrame(p.x, o.x), toFrame(p.y, o.y), toFrame(p.z, o.z)}; }
R3 outOfFrame(const R3& p, const R3& o) { return R3{fromFrame(p.x, o.x), fromFrame(p.y, o.y), fromFrame(p.z, o.z)}; }

template <class Move> void forEachNode(ContTyped<Node<R3>>* nodes, Move&& move) {
  if (nodes == nullptr) return;
  if (const de_list* list = nodes->children())
    for (DE* child : *list) move(*static_cast<Node<R3>*>(child));
}

// Moves the nodes by the change of frame: into the frame of the origin
// (toRun) or out of it. A move notifies the faces and cells around the node,
// which drop their cached boxes and spheres.
void moveNodes(ContTyped<Node<R3>>* nodes, const R3& origin, bool toRun) {
  forEachNode(nodes, [&](Node<R3>& node) {
    const R3 to = toRun ? intoFrame(node.point, origin) : outOfFrame(node.point, origin);
    node.moveTo(to, CheckVolumes::no, CheckMovable::no);
  });
}

}  // namespace

R3 localOrigin(const rect<R3>& box) {
  if (!box.isDefined()) return {};
  const double size = std::max({box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z});
  if (!(size > 0.0) || !std::isfinite(size)) return {};
  // A power of two above the size, at most twice it.
  int exponent = 0;
  std::frexp(size, &exponent);
  const double step = std::ldexp(1.0, exponent);
  return R3{axisOrigin(box.lo.x, box.hi.x, step), axisOrigin(box.lo.y, box.hi.y, step),
            axisOrigin(box.lo.z, box.hi.z, step)};
}

const R3& frameOrigin() { return currentOrigin; }

R3 callerPoint(const R3& runPoint) { return outOfFrame(runPoint, currentOrigin); }

R3 runPoint(const R3& callerPoint) { return intoFrame(callerPoint, currentOrigin); }

void ModelFrame::enter(Facet<R3>& surface) {
  try {
    if (surface_ != nullptr) fc_out_log::fail();
    rect<R3> box;
    forEachNode(surface.nodes, [&](Node<R3>& node) { box.addPoint(node.point); });
    const R3 origin = localOrigin(box);
    if (origin == R3{}) return;
    surface_ = &surface;
    origin_ = origin;
    currentOrigin = origin;
    moveNodes(surface.nodes, origin, true);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_mesh.4101207");
  }
}

ModelFrame::~ModelFrame() {
  try {
    leave();
  } catch (...) {
  }
}

void ModelFrame::leave() {
  if (surface_ == nullptr) return;
  Facet<R3>& surface = *surface_;
  surface_ = nullptr;
  currentOrigin = R3{};
  moveNodes(surface.nodes, origin_, false);
  for (Mesh* mesh : meshes_) moveNodes(mesh->nodes, origin_, false);
  meshes_.clear();
}

void ModelFrame::add(Mesh* mesh) {
  if (mesh != nullptr && surface_ != nullptr) meshes_.push_back(mesh);
}

}  // namespace fc_mesh
