#pragma once
// Connecting elements to their nodes and to each other. A face or cell joins
// the rings of its nodes (a cell also those of its edges) and is linked with
// the element across each of its edges (faces) or faces (cells); the mark
// words of a newly shared edge or face are merged. Disconnecting undoes this
// and may delete the nodes and edges that nothing uses any more.
//
// Member operations of the element classes that belong here: FaceEdge::link,
// CellFace::link, Face::unlinkEdge, Face::mergeEdgeMarksWithTwin,
// Face::disconnect, Edge::connect, Edge::disconnect, Node::edgeTo,
// Cell::connect, Cell::disconnect, Cell::unlinkFace (declared with the classes).

#include "core/elements.h"

namespace fc_link {

// Attaches a new face to a, b, c as corners 0, 1, 2 and links it with the
// faces across its edges. False, with nothing changed, when the nodes are not
// distinct or a face already runs along one of its edges in the same
// direction (found directly or as the linked neighbour of a face running the
// other way). Fails for a face that is attached in any way or a null node.
bool connectFace(Face<R3>* face, Node<R3>* a, Node<R3>* b, Node<R3>* c);
bool connectFaceR2(Face<R2>* face, Node<R2>* a, Node<R2>* b, Node<R2>* c);

// The face's reaction to corner k leaving its ring with notification: the two
// edges at that corner are relinked from the rings or unlinked.
void relinkFaceCorner(Face<R3>* face, int k);
void relinkFaceCornerR2(Face<R2>* face, int k);

// Attaches the two ends of a wire edge; false for a == b or an end attached.
bool connectEdgeWireR2(EdgeWire<R2>* edgeWire, Node<R2>* a, Node<R2>* b);
bool connectEdgeWireR3(EdgeWire<R3>* edgeWire, Node<R3>* a, Node<R3>* b);
// Detaches both ends and deletes the nodes left free.
void disconnectEdgeWireR2(EdgeWire<R2>* edgeWire);
void disconnectEdgeWireR3(EdgeWire<R3>* edgeWire);

// Takes corner k of the face out of its node's ring; the face unlinks the
// two edges at that corner. With deleteNode, the node goes when it is left
// free without MARK_AUTODELETE_LOCK. The other two corner nodes then hear
// that their rings changed. Fails for a null face, a corner outside 0..2 or
// a corner that is not attached.
void disconnect_face_node(Face<R3>* face, int k, bool deleteNode);
// Attaches the detached corner k of the face to the node, links the two
// edges at that corner with the faces across them and merges their mark
// words; the face and its corner nodes are notified. False, with the corner
// left detached, when the node is another corner of the face or another
// face already runs along one of those edges in the same direction. Fails
// for a null face or node, a corner outside 0..2 or an attached corner.
//   fc_link::disconnect_face_node(face, k, true);
//   if (!fc_link::connect_face_node(face, k, survivor)) ...  // corner k still detached
bool connect_face_node(Face<R3>* face, int k, Node<R3>* node);

// Deletes a node that nothing uses and that lacks MARK_AUTODELETE_LOCK;
// 1 when deleted, else 0.
int deleteNodeIfFree(Node<R3>* node);
int deleteNodeIfFree(Node<R2>* node);
// Deletes an edge that no cell uses and that lacks MARK_AUTODELETE_LOCK,
// detaching it first (optionally deleting nodes left free); 1 when deleted.
int deleteEdgeIfFree(Edge* edge, bool deleteFreeNodes);

}  // namespace fc_link
