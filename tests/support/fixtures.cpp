/*
 * Builds small meshes for tests: tetrahedral volumes, triangle surfaces, a planar fan and a
 * polyline wire. Each builder returns a struct that owns the container and lists the created
 * nodes, cells, faces or edges in creation order, so a test can name them by index. Every creation
 * goes through need, which turns a null result into std::runtime_error, so a fixture either is
 * complete or throws. Some helpers then edit a built mesh: they move interior nodes, group cells
 * into a hex supercell or mark edges.
 */
#include "fixtures.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/link.h"
#include "core/mark_bits.h"
#include "geometry/geom.h"
#include "volume/hex/supercell.h"

namespace fixtures {

namespace {

template <class T> T* need(T* made, const char* what) {
  if (!made) throw std::runtime_error(std::string("fixture: could not create ") + what);
  return made;
}

Face<R3>* addFace(SurfaceMesh& m, int a, int b, int c) {
  Face<R3>* face = need(m.facet->addFace(m.nodes[a], m.nodes[b], m.nodes[c]), "face");
  m.faces.push_back(face);
  return face;
}

VolumeMesh volumeWithNodes(std::initializer_list<R3> points) {
  VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  for (const R3& p : points) m.nodes.push_back(addNode(*m.mesh->nodes, p, 4));
  return m;
}

VolumeMesh unitCube() {
  VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  for (int i = 0; i < 8; ++i)
    m.nodes.push_back(addNode(*m.mesh->nodes, R3{double(i & 1), double((i >> 1) & 1), double((i >> 2) & 1)}, 4));
  return m;
}

void tet(VolumeMesh& m, int a, int b, int c, int d) {
  m.cells.push_back(addTet(*m.mesh, m.nodes[a], m.nodes[b], m.nodes[c], m.nodes[d]));
}

}  // namespace

Node<R3>* addNode(ContTyped<Node<R3>>& pool, R3 point, int kind) {
  return need(pool.addNode(point, kind), "node");
}

Cell* addTet(Mesh& mesh, Node<R3>* a, Node<R3>* b, Node<R3>* c, Node<R3>* d) {
  // A negative determinant swaps c and d, so callers may list a tet's nodes in either orientation.
  if (fc_geom::tetraDeterminant(a->point, b->point, c->point, d->point) < 0.0) std::swap(c, d);
  return need(mesh.createCell(a, b, c, d, true), "cell");
}

FlatQuad flatQuad() {
  return FlatQuad{{-0.66643489035165238, -1.1542990900256545, -0.10815594803123166},
                  {-0.51006718257524442, -1.2314111098945897, -0.10815594803123166},
                  {-0.64157797401561634, -1.1112456480121511, -0.20572483830236565},
                  {-0.49104252245227209, -1.1854815174061712, -0.20572483830236565},
                  {-0.5920070403249128, -1.2004715223442688, -0.054423263809653392}};
}

VolumeMesh singleTet() {
  VolumeMesh m = volumeWithNodes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  tet(m, 0, 1, 2, 3);
  return m;
}

VolumeMesh twoTetsSharingFace() {
  VolumeMesh m = volumeWithNodes({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}});
  tet(m, 0, 1, 2, 3);
  tet(m, 4, 1, 3, 2);
  return m;
}

VolumeMesh cubeFiveTets() {
  VolumeMesh m = unitCube();
  // One central tet on nodes 1, 2, 4 and 7, and four corner tets cut off at nodes 0, 3, 5 and 6.
  tet(m, 1, 2, 4, 7);
  tet(m, 0, 1, 2, 4);
  tet(m, 3, 1, 2, 7);
  tet(m, 5, 1, 4, 7);
  tet(m, 6, 2, 4, 7);
  return m;
}

VolumeMesh cubeSixTets() {
  VolumeMesh m = unitCube();
  // The ring walks the six nodes other than 0 and 7 so that each consecutive pair shares a cube
  // edge, giving six tets around the diagonal from 0 to 7.
  const int ring[6] = {1, 3, 2, 6, 4, 5};
  for (int k = 0; k < 6; ++k) tet(m, 0, ring[k], ring[(k + 1) % 6], 7);
  return m;
}

VolumeMesh tetBlock(int n, std::unique_ptr<Mesh> into) {
  VolumeMesh m;
  // A caller may pass a mesh to fill; null makes a new one.
  m.mesh = into ? std::move(into) : std::make_unique<Mesh>();
  const int side = n + 1;
  for (int z = 0; z < side; ++z)
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        m.nodes.push_back(addNode(*m.mesh->nodes, R3{double(x), double(y), double(z)}, 4));
  const int ring[6] = {1, 3, 2, 6, 4, 5};
  for (int z = 0; z < n; ++z)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        int corner[8];
        for (int i = 0; i < 8; ++i)
          corner[i] = (x + (i & 1)) + side * ((y + ((i >> 1) & 1)) + side * (z + ((i >> 2) & 1)));
        // Every cube is split in the same way as cubeSixTets, so n = 2 gives 27 nodes and 48 tets.
        for (int k = 0; k < 6; ++k)
          tet(m, corner[0], corner[ring[k]], corner[ring[(k + 1) % 6]], corner[7]);
      }
  return m;
}

VolumeMesh shakenBlock(int n) {
  VolumeMesh block = tetBlock(n);
  // A fixed seed makes the shaken positions the same on every run.
  std::uint32_t state = 12345;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits of the state divided by 2^24 lie in [0, 1), and subtracting 0.5 centres
    // them.
    return double(state >> 8) / double(1u << 24) - 0.5;  // [-0.5, 0.5)
  };
  for (Node<R3>* node : block.nodes) {
    const R3& p = node->point;
    // Nodes on the block's faces stay put, so the outer box keeps its shape; interior nodes move
    // by at most 0.33 along each axis.
    if (p.x == 0 || p.y == 0 || p.z == 0 || p.x == n || p.y == n || p.z == n) continue;
    node->point = R3{p.x + 0.66 * next(), p.y + 0.66 * next(), p.z + 0.66 * next()};
  }
  return block;
}

VolumeMesh cubeTwelveTets() {
  VolumeMesh m = unitCube();
  m.nodes.push_back(addNode(*m.mesh->nodes, R3{0.5, 0.5, 0.5}, 4));
  // Each row lists one cube face in cyclic order, which is then split into two triangles from
  // f[0]; all 12 tets share the centre node 8.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
  for (const auto& f : faces) {
    tet(m, 8, f[0], f[1], f[2]);
    tet(m, 8, f[0], f[2], f[3]);
  }
  return m;
}

supercell* groupCubeAsHex(VolumeMesh& cube) {
  // Reorders the bit-numbered cube corners into a loop of four on each layer.
  const int corners[8] = {0, 1, 3, 2, 4, 5, 7, 6};
  // Allocated with new and not freed here.
  supercell* group = new supercell;
  group->kind = SUPERCELL_HEX;
  for (int j = 0; j < 8; ++j) group->nodes[j] = cube.nodes[corners[j]];
  group->count = static_cast<std::uint8_t>(cube.cells.size());
  // A separate array is made only when there are more cells than supercell::inlineMemberCount.
  if (cube.cells.size() > supercell::inlineMemberCount) group->members = new Cell*[cube.cells.size()];
  for (std::size_t m = 0; m < cube.cells.size(); ++m) {
    group->members[m] = cube.cells[m];
    cube.cells[m]->supercell = group;
    cube.cells[m]->mark |= MARK_SUPER_CELL_HEX | MARK_PROTECTED;
  }
  return group;
}

SurfaceMesh octahedron() {
  SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  for (const R3& p : {R3{1, 0, 0}, R3{0, 1, 0}, R3{0, 0, 1}, R3{-1, 0, 0}, R3{0, -1, 0}, R3{0, 0, -1}})
    m.nodes.push_back(addNode(*m.facet->nodes, p, 2));
  const int faces[8][3] = {{0, 1, 2}, {1, 3, 2}, {3, 4, 2}, {4, 0, 2},
                           {1, 0, 5}, {3, 1, 5}, {4, 3, 5}, {0, 4, 5}};
  for (const auto& f : faces) addFace(m, f[0], f[1], f[2]);
  return m;
}

SurfaceMesh openSquare() {
  SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{1, 1, 0}, R3{0, 1, 0}})
    m.nodes.push_back(addNode(*m.facet->nodes, p, 2));
  // The two triangles share the diagonal from node 0 to node 2, which leaves four open boundary
  // edges.
  addFace(m, 0, 1, 2);
  addFace(m, 0, 2, 3);
  return m;
}

SurfaceMesh quadStrip(int quads) {
  SurfaceMesh m;
  m.facet = std::make_unique<Facet<R3>>();
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i <= quads; ++i)
      m.nodes.push_back(addNode(*m.facet->nodes, R3{double(i), double(row), 0}, 2));
  // Bottom nodes are 0..quads and top nodes are top..top + quads; with quads = 1 the faces are (0,
  // 1, 3) and (0, 3, 2).
  const int top = quads + 1;
  for (int i = 0; i < quads; ++i) {
    // Both triangles hold the diagonal from bottom i to top i + 1.
    Face<R3>* first = addFace(m, i, i + 1, top + i + 1);
    Face<R3>* second = addFace(m, i, top + i + 1, top + i);
    // The first face's edge 2 and the second face's edge 0 both join bottom i to top i + 1, which
    // is the diagonal.
    first->quadEdge = 2;
    second->quadEdge = 0;
  }
  // Sets the marks that checkQuadMarks expects: on every face, and on every edge except the
  // diagonal.
  for (Face<R3>* face : m.faces) {
    face->mark |= MARK_QUAD;
    for (int e = 0; e < 3; ++e)
      if (e != face->quadEdge) face->edgeMarks[e] |= MARK_QUAD;
  }
  return m;
}

PlanarMesh planarSquare() {
  PlanarMesh m;
  m.facet = std::make_unique<Facet<R2>>();
  ContTyped<Node<R2>>& pool = *m.facet->nodes;
  for (const R2& p : {R2{0, 0}, R2{1, 0}, R2{1, 1}, R2{0, 1}, R2{0.5, 0.5}}) {
    // Constructs the node in place in a slot taken from the pool, then links it into the child
    // list; node 4 is the centre that all four triangles fan around.
    Node<R2>* node = ::new (need(pool.allocate(), "planar node slot")) Node<R2>(p, 2);
    pool.insertChild(node);
    m.nodes.push_back(node);
  }
  for (int i = 0; i < 4; ++i)
    m.faces.push_back(need(m.facet->addFace(m.nodes[i], m.nodes[(i + 1) % 4], m.nodes[4]), "planar face"));
  return m;
}

WireMesh smallWire() {
  WireMesh m;
  m.wire = std::make_unique<Wire<R3>>();
  for (const R3& p : {R3{0, 0, 0}, R3{1, 0, 0}, R3{1, 1, 0}, R3{2, 1, 1}})
    m.nodes.push_back(addNode(*m.wire->nodes, p, 1));
  ContTyped<EdgeWire<R3>>& pool = *m.wire->edgeWires;
  for (int i = 0; i < 3; ++i) {
    EdgeWire<R3>* edge = ::new (need(pool.allocate(), "edge wire slot")) EdgeWire<R3>();
    // Each edge is connected to its two nodes before it joins the pool's child list, so the three
    // edges chain the four nodes in order.
    if (!fc_link::connectEdgeWireR3(edge, m.nodes[i], m.nodes[i + 1]))
      throw std::runtime_error("fixture: could not connect an edge wire");
    pool.insertChild(edge);
    m.edges.push_back(edge);
  }
  return m;
}

VolumeMesh prismThreeTets(double degreesAtSecond) {
  VolumeMesh m;
  m.mesh = std::make_unique<Mesh>();
  // The third bottom point lies one unit from node 1 at this turn, so the angle at node 1 equals
  // degreesAtSecond. For 90 degrees the turn is 90 degrees and the point is (1, 1, 0).
  const double turn = (180.0 - degreesAtSecond) * M_PI / 180.0;
  const R3 bottom[3] = {{0, 0, 0}, {1, 0, 0}, {1 + std::cos(turn), std::sin(turn), 0}};
  for (int level = 0; level < 2; ++level)
    for (const R3& p : bottom) m.nodes.push_back(addNode(*m.mesh->nodes, R3{p.x, p.y, p.z + level}, 4));
  const auto tet = [&](int a, int b, int c, int d) {
    m.cells.push_back(addTet(*m.mesh, m.nodes[a], m.nodes[b], m.nodes[c], m.nodes[d]));
  };
  tet(0, 1, 2, 3);
  tet(1, 2, 3, 4);
  tet(2, 3, 4, 5);
  return m;
}

void markGridEdges(Mesh& mesh) {
  for (DE* child : *mesh.edges->children()) {
    Edge* e = static_cast<Edge*>(child);
    const R3 d = fc_math::sub(e->endNode(0)->point, e->endNode(1)->point);
    // An edge that changes along only one axis is axis-aligned; in tetBlock these are the cube
    // edges, while face and body diagonals change along two or three axes.
    const int axes = (d.x != 0) + (d.y != 0) + (d.z != 0);
    if (axes == 1) e->mark |= MARK_DIRECTIVE_EDGE;
  }
}

std::vector<Cell*> cellsOf(const Mesh& mesh) {
  std::vector<Cell*> out;
  // A mesh without a cell child list gives an empty vector.
  if (const de_list* list = mesh.cells->children())
    for (DE* c : *list) out.push_back(static_cast<Cell*>(c));
  return out;
}

}  // namespace fixtures
