#pragma once
// Face fans: the faces around a node in order, with the angles they span,
// divided into directions of equal angle.

#include <vector>

#include "core/elements.h"

// The faces around a centre node in fan order: each face's incoming spoke
// (its edge ending at the centre) is the next face's outgoing spoke. The fan
// is bounded by the first face's outgoing spoke and the last face's incoming
// one. Its user fills faces and centre and clears anglesValid on a change.
struct FaceFan {
  std::vector<Face<R3>*> faces;
  Node<R3>* centre = nullptr;
  double totalAngle = 0.0;  // sum of the corner angles at the centre, radians
  double gapAngle = 0.0;    // angle between the two bounding spokes, radians
  bool anglesValid = false;

  // Recomputes totalAngle and gapAngle. Fails when the centre is no corner of
  // a face.
  void computeAngles();
  // Fills directions with count unit vectors from the centre that split the
  // total angle into count + 1 equal parts, each lying in the face that spans
  // it; with includeStart the starting spoke comes first. Directions that
  // can't be normalised are left out; count <= 0 gives none.
  void divideByAngle(int count, bool includeStart, std::vector<R3>& directions);
};

// The name the search code uses for a fan between two marked spokes.
using NodeSector = FaceFan;
