// Wavefront .obj and STL writers of a surface mesh.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/mark_bits.h"
#include "core/quad.h"
#include "io/io.h"
#include "io/mesh_fc.h"
#include "io/mesh_fc_common.h"
#include "services/daf.h"
#include "services/out_log.h"

namespace fc_io_de::mesh_fc {

using common::FaceCorner;
using common::PointNumbers;
using common::TextOut;

namespace {

// Normals are directions: floats, whatever the coordinates are written as.
std::string objNormal(const R3& n) { return fc_daf::formatR3(n, 0, 5, 12); }

// The lead face of the quad that holds face, or face itself.
const Face<R3>* leadOf(const Face<R3>* face) {
  // A null lead is taken to mean the face is in no quad, so it stands for itself; because sector
  // entries are stored and looked up by this value, both triangles of a quad resolve to one entry.
  const Face<R3>* lead = quad::leadFace(face);
  return lead != nullptr ? lead : face;
}

// The normal numbers of the vertices. A node gets one number for all its
// faces, or, when ridge edges split its fan into sectors, one per sector,
// recorded for each face of the sector (by its quad's lead face).
class ObjNormals {
 public:
  // Writes the "vn" lines of the attached nodes in order.
  void build(const std::vector<Node<R3>*>& attached, TextOut& out);
  // The normal number of the corner at node (vertex index) of the face; 0 none.
  int numberFor(std::size_t vertex, const Face<R3>* face) const;

 private:
  // Ties one face of a split fan, by its lead face, to the normal number written for its sector.
  struct SectorEntry {
    const Face<R3>* lead;
    int number;
  };
  // Averages the faces' normals through meanNormal; when that fails no "vn" line goes out and 0
  // comes back, which the face writer reads as "no normal". Otherwise numbers run 1, 2, 3… in
  // writing order, as .obj normal indices do.
  int writeNormal(const std::vector<FaceCorner>& faces, TextOut& out);

  // 0 also means no normal could be formed; a positive value is a written "vn" number.
  std::vector<int> single_;          // the node's number; -1 when it has sectors
  // Holds one slot more than there are nodes, so the entries of node v lie in [first_[v],
  // first_[v+1]); a node without sectors has an empty range.
  std::vector<std::size_t> first_;   // its first sector entry
  std::vector<SectorEntry> entries_;
  int written_ = 0;
};

int ObjNormals::writeNormal(const std::vector<FaceCorner>& faces, TextOut& out) {
  R3 normal;
  if (!common::meanNormal(faces, normal)) return 0;
  out << "vn " << objNormal(normal) << '\n';
  return ++written_;
}

void ObjNormals::build(const std::vector<Node<R3>*>& attached, TextOut& out) {
  single_.assign(attached.size(), 0);
  first_.assign(attached.size() + 1, 0);
  std::vector<FaceCorner> around, sector;
  std::vector<char> assigned;
  std::vector<std::size_t> stack;
  // A node is split only when one of its fan faces has MARK_RIDGE on the edge at index corner or
  // (corner + 2) % 3, the two edges this code takes as meeting at the node.
  for (std::size_t v = 0; v < attached.size(); ++v) {
    first_[v] = entries_.size();
    common::facesAround(attached[v], around);
    bool ridge = false;
    for (const FaceCorner& fc : around)
      ridge = ridge || ((fc.face->edgeMarks[fc.corner] | fc.face->edgeMarks[(fc.corner + 2) % 3]) & MARK_RIDGE);
    if (!ridge) {
      single_[v] = writeNormal(around, out);
      continue;
    }
    // assigned marks faces already placed in a sector, so each sector starts from a face no
    // earlier sector reached.
    assigned.assign(around.size(), 0);
    // A linear search over the fan; around.size() means the neighbour is not in the fan, so the
    // flood fill stops there.
    const auto indexOf = [&](const Face<R3>* face) {
      for (std::size_t i = 0; i < around.size(); ++i)
        if (around[i].face == face) return i;
      return around.size();
    };
    for (std::size_t start = 0; start < around.size(); ++start) {
      if (assigned[start]) continue;
      // The faces reachable around the node without crossing a ridge edge.
      sector.clear();
      stack.assign(1, start);
      // seen is per sector and only stops the fill from visiting a face twice; assigned persists
      // across sectors.
      std::vector<char> seen(around.size(), 0);
      seen[start] = 1;
      while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        sector.push_back(around[i]);
        const Face<R3>* face = around[i].face;
        // Only the two edges at the node are crossed, and a ridge edge is never crossed, so a
        // sector is a run of faces between ridges.
        for (int edge : {around[i].corner, (around[i].corner + 2) % 3}) {
          if (face->edgeMarks[edge] & MARK_RIDGE) continue;
          const std::size_t j = indexOf(face->neighbours[edge].face);
          if (j < around.size() && !seen[j]) {
            seen[j] = 1;
            stack.push_back(j);
          }
        }
      }
      if (sector.empty()) fc_out_log::fail();
      // If the fill reached every face, the ridge marks do not split the fan, and the node gets
      // one normal as if it had no ridge. This can only happen from the first start, since later
      // ones begin after faces are already assigned.
      if (sector.size() == around.size()) {
        single_[v] = writeNormal(around, out);
        break;
      }
      // -1 sends numberFor to the sector entries; a sector's number may still be 0 when its mean
      // normal fails.
      single_[v] = -1;
      const int number = writeNormal(sector, out);
      for (const FaceCorner& fc : sector) {
        const std::size_t i = indexOf(fc.face);
        // Every fan face must end up in exactly one sector; meeting an already assigned face
        // aborts.
        if (assigned[i]) fc_out_log::fail();
        assigned[i] = 1;
        entries_.push_back(SectorEntry{leadOf(fc.face), number});
      }
    }
  }
  // Closes the range of the last node.
  first_[attached.size()] = entries_.size();
}

int ObjNormals::numberFor(std::size_t vertex, const Face<R3>* face) const {
  // Nodes with one normal, or none (0), answer directly; only split nodes search their entries,
  // and a face missing from them aborts.
  if (single_[vertex] >= 0) return single_[vertex];
  const Face<R3>* lead = leadOf(face);
  for (std::size_t i = first_[vertex]; i < first_[vertex + 1]; ++i)
    if (entries_[i].lead == lead) return entries_[i].number;
  fc_out_log::fail();
}

void writeObjFile(Facet<R3>* surface, TextOut& out) {
  const FacetAux& aux = surface->aux;
  const std::string rule = "#  = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = = \n";
  out << rule << "#  Wavefront *.obj file\n" << rule;
  if (!aux.materialLibraries.empty()) {
    out << '\n';
    for (const std::string& name : aux.materialLibraries) out << "mtllib " << name << '\n';
  }
  out << "\n# Vertices: " << surface->nodes->childCount() << "\n# Facets:   " << surface->faces->childCount()
      << "\n\n";

  // The coordinates as every mesh file writes them: by default the doubles,
  // which read back exactly; with io_mesh_write_dbl=4 floats.
  const common::PointFormat format = common::PointFormat::fromConfig();
  // attached lists the written nodes in container order; vertexIndex maps each node id to its
  // 0-based position among them.
  std::vector<Node<R3>*> attached;
  PointNumbers vertexIndex;
  if (surface->nodes->children())
    for (DE* child : *surface->nodes->children()) {
      Node<R3>* node = static_cast<Node<R3>*>(child);
      // Nodes whose hub has no members are not written, so vertex numbers stay dense over the
      // written ones.
      if (!node->hub.hasMembers()) continue;
      attached.push_back(node);
      vertexIndex.add(node->id, static_cast<std::uint32_t>(attached.size() - 1));
      out << "v " << fc_daf::formatR3(node->point, 0, format.mode, format.width) << '\n';
    }
  // Must come before any vertexIndex.at lookup below.
  vertexIndex.finish();
  out << '\n';
  ObjNormals normals;
  // The "vn" lines follow the "v" lines and come before any face, so face lines can name them.
  normals.build(attached, out);

  // Faces grouped by (group, material) in ascending order, container order
  // within a pair; a quad goes out once, by its lead face.
  const std::uint64_t groupCount = aux.groups.size();
  const std::uint64_t materialCount = aux.materials.size();
  struct Keyed {
    std::uint64_t key;
    const Face<R3>* face;
    std::uint16_t group, material;
  };
  std::vector<Keyed> order;
  order.reserve(surface->faces->childCount());
  if (surface->faces->children())
    for (DE* child : *surface->faces->children()) {
      const Face<R3>* face = static_cast<const Face<R3>*>(child);
      if (!common::writesItself(face)) continue;
      std::uint16_t group = face->group, material = face->material;
      // A quad whose two triangles disagree on group or material falls back to 0, meaning none.
      if (const Face<R3>* partner = common::quadPartner(face)) {
        if (partner->group != group) group = 0;
        if (partner->material != material) material = 0;
      }
      // Indices past the tables would read beyond aux.groups or aux.materials, so such faces are
      // dropped.
      if (group > groupCount || material > materialCount) continue;
      // The key orders by group, then material. For example, with 2 materials, group 1 material 2
      // gives 1·3+2 = 5, and group 2 material 0 gives 6.
      order.push_back(Keyed{group * (materialCount + 1) + material, face, group, material});
    }
  // Stable, so faces with equal keys keep their container order.
  std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

  // With no tables every name is empty and no o/g/usemtl line is written, so this blank line alone
  // separates the faces.
  if (groupCount == 0 && materialCount == 0) out << '\n';
  static const std::string none;
  // Pointers to the current names; changes are detected by comparing string values, so equal names
  // in different entries do not repeat a line.
  const std::string* object = &none;
  const std::string* group = &none;
  const std::string* material = &none;
  for (const Keyed& item : order) {
    // Group entries are 1-based pairs of object name (first) and group name (second); 0 means
    // none.
    const std::string& objectName = item.group ? aux.groups[item.group - 1].first : none;
    const std::string& groupName = item.group ? aux.groups[item.group - 1].second : none;
    const std::string& materialName = item.material ? aux.materials[item.material - 1] : none;
    bool wroteObject = false, wroteGroup = false;
    if (objectName != *object) {
      out << "\no " << objectName << '\n';
      object = &objectName;
      wroteObject = true;
    }
    if (groupName != *group) {
      if (!wroteObject) out << '\n';
      out << "g " << groupName << '\n';
      group = &groupName;
      wroteGroup = true;
    } else if (wroteObject && !group->empty()) {
      out << "g " << groupName << '\n';
      wroteGroup = true;
    }
    if (materialName != *material) {
      if (!wroteObject && !wroteGroup) out << '\n';
      out << "usemtl " << materialName << '\n';
      material = &materialName;
    } else if ((wroteObject || wroteGroup) && !material->empty()) {
      out << "usemtl " << materialName << '\n';
    }

    Node<R3>* corners[4];
    int count = 3;
    // A quad writes its four corners in one "f" line; a triangle writes its own three.
    if (common::quadPartner(item.face) != nullptr) {
      common::quadCorners(item.face, corners);
      count = 4;
    } else {
      for (int k = 0; k < 3; ++k) corners[k] = item.face->cornerNode(k);
    }
    out << 'f';
    for (int k = 0; k < count; ++k) {
      const std::uint32_t vertex = vertexIndex.at(corners[k]->id);
      // The normal depends on the face as well as the vertex, because a split node has one normal
      // per sector.
      const int normal = normals.numberFor(vertex, item.face);
      // A corner without a normal names its vertex alone: the indices of the
      // format start at 1.
      out << ' ' << vertex + 1;
      // "v//vn" form with no texture index; with normal 0 only the vertex is written.
      if (normal > 0) out << "//" << normal;
    }
    out << '\n';
  }
}

// The unit normal of the triangle, zero when it has none.
R3 faceNormal(const Face<R3>* face) {
  R3 normal{};
  bool ok = false;
  fc_math::triangleNormal(face->cornerNode(0)->point, face->cornerNode(1)->point, face->cornerNode(2)->point,
                          &normal, &ok);
  // A degenerate triangle gets the zero vector, which both STL writers emit as its normal.
  return ok ? normal : R3{};
}

bool writeStlText(Facet<R3>* surface, const std::string& path) {
  TextOut out;
  if (!out.open(path)) return false;
  out << "solid ascii\n";
  if (surface->faces->children())
    for (DE* child : *surface->faces->children()) {
      const Face<R3>* face = static_cast<const Face<R3>*>(child);
      out << "facet normal " << fc_daf::formatR3(faceNormal(face), 0, 5) << "\nouter loop\n";
      for (int k = 0; k < 3; ++k) out << "vertex " << fc_daf::formatR3(face->cornerNode(k)->point, 0, 5) << '\n';
      out << "endloop\nendfacet\n";
    }
  out << "endsolid ascii\n";
  // The result of close is returned, so a failed write shows up here.
  return out.close();
}

bool writeStlBinary(Facet<R3>* surface, const std::string& path) {
  const std::uint64_t faces = surface->faces->childCount();
  // The STL triangle count field has 32 bits.
  if (faces > 0xffffffffu) {
    common::warn("*.stl file writing failed. Unknown error.");
    return false;
  }
  // 80 header bytes plus a 4-byte count, then 50 bytes per triangle: 12 floats (normal and three
  // corners) and a 2-byte attribute. Two faces give 84 + 100 = 184 bytes.
  const std::size_t capacity = 84 + 50 * static_cast<std::size_t>(faces);
  std::vector<char> buffer(capacity);
  std::size_t at = 0;
  // 15 characters plus 65 spaces fill the 80-byte header exactly.
  bool ok = fc_io::putString(std::string("Binary STL File") + std::string(65, ' '), buffer.data(), at, capacity);
  const std::uint32_t count = static_cast<std::uint32_t>(faces);
  ok = ok && fc_io::putFloat(&count, buffer.data(), at, capacity);
  const auto putPoint = [&](const R3& p) {
    // Coordinates are narrowed from double to float, as the format stores them.
    const float xyz[3] = {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)};
    // ok is chained, so after the first failed put nothing more is written into the buffer.
    for (const float& value : xyz) ok = ok && fc_io::putFloat(&value, buffer.data(), at, capacity);
  };
  if (surface->faces->children())
    for (DE* child : *surface->faces->children()) {
      const Face<R3>* face = static_cast<const Face<R3>*>(child);
      putPoint(faceNormal(face));
      for (int k = 0; k < 3; ++k) putPoint(face->cornerNode(k)->point);
      const std::uint16_t attribute = 0;
      ok = ok && fc_io::putInt16(&attribute, buffer.data(), at, capacity);
    }
  if (!ok) {
    common::warn("*.stl file writing failed. Unknown error.");
    return false;
  }
  // Only the bytes actually filled (at) go to the file.
  return fc_io::writeFile(path, buffer.data(), at);
}

}  // namespace

bool writeObj(int mode, Facet<R3>* surface, const std::string& path) {
  try {
    if (surface == nullptr) return false;
    // Mode 0 reports success without opening or writing the file.
    if (mode == 0) return true;
    TextOut out;
    if (!out.open(path)) return false;
    writeObjFile(surface, out);
    return out.close();
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11395121");
  }
}

bool writeStl(int mode, SaveFlags flags, Facet<R3>* surface, const std::string& path) {
  try {
    if (surface == nullptr) return false;
    if (mode == 0) return true;
    // Text is written only when the ASCII flag is set and the binary flag is not; both flags or
    // neither give binary.
    if ((flags & (SAVE_STL_ASCII | SAVE_STL_BINARY)) == SAVE_STL_ASCII) return writeStlText(surface, path);
    return writeStlBinary(surface, path);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.11359021");
  }
}

}  // namespace fc_io_de::mesh_fc
