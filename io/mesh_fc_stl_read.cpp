// STL reader, text or binary. STL repeats the corner points of every
// triangle; corners with exactly equal coordinates become one node, so that
// neighbouring triangles share their nodes and edges.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/quad.h"
#include "io/io.h"
#include "io/mesh_fc.h"
#include "io/mesh_fc_common.h"
#include "services/cmd_pattern.h"
#include "services/daf.h"
#include "services/out_log.h"
#include "services/string.h"

namespace fc_io_de::mesh_fc {

namespace {

struct StlVertex {
  double x, y, z;
  std::uint32_t corner;  // 3 x triangle + corner
};

bool isWord(const std::string& token, const char* word) { return fc_cmd::compareNoCase(token, word) == 0; }

// Binary when the file is exactly as long as its declared triangle count
// makes a binary file (many binary files begin their header with "solid"
// too); otherwise text when the first line begins with the word solid.
bool looksLikeText(const std::vector<char>& buffer, std::vector<std::string>& tokens) {
  std::size_t at = 80;
  std::uint32_t count = 0;
  if (buffer.size() >= 84 && fc_io::getUint32(&count, buffer.data(), at, buffer.size()) &&
      84 + 50 * std::uint64_t{count} == buffer.size())
    return false;
  std::string first;
  if (!fc_io::getLine(buffer.data(), buffer.size(), 0, nullptr, first)) return false;
  if (fc_string2::tokenize(first, &tokens, 0, 0) == 0 || !isWord(tokens[0], "solid")) return false;
  return first.size() >= 5 && isWord(first.substr(0, 5), "solid");
}

// The corners of a text file; false after the file's message.
bool readText(const std::vector<char>& buffer, std::vector<StlVertex>& corners) {
  std::vector<std::string> tokens;
  std::string line;
  std::uint64_t facets = 0;
  std::uint64_t lineNumber = 0;
  const char* const end = buffer.data() + buffer.size();
  for (const char* data = buffer.data(); data < end; ++lineNumber) {
    const char* lineEnd = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    if (lineEnd == nullptr) lineEnd = end;
    if (lineNumber > 0 && common::isKey(common::firstToken(data, lineEnd), "facet")) ++facets;
    data = lineEnd + 1;
  }
  corners.reserve(3 * facets);

  int block = -1;  // -1 outside a block, else the corners it holds
  lineNumber = 0;
  for (std::size_t at = 0; fc_io::getLine(buffer.data(), buffer.size(), at, &at, line);) {
    if (++lineNumber == 1) continue;
    // Only vertex lines need their numbers; the others are told by their keyword.
    const std::string_view key = common::firstToken(line.data(), line.data() + line.size());
    if (common::isKey(key, "facet")) {
      if (block != -1 && block != 3) {
        common::warn("*.stl file reading: new triangle data before previous data block was finished correctly (line " +
                     fc_daf::formatCount(lineNumber) + ")");
        return false;
      }
      block = 0;
    } else if (common::isKey(key, "vertex") && block >= 0 && block < 3) {
      StlVertex v{0, 0, 0, static_cast<std::uint32_t>(corners.size())};
      if (fc_string2::tokenize(line, &tokens, 0, 0) != 4 || !fc_daf::parseDouble(tokens[1], v.x) || !fc_daf::parseDouble(tokens[2], v.y) ||
          !fc_daf::parseDouble(tokens[3], v.z)) {
        const bool nonFinite = tokens.size() == 4 && common::firstBadNumberIsNonFinite(tokens, 1, 4);
        common::warn(std::string("*.stl file reading: ") +
                     (nonFinite ? "a coordinate is not a finite number" : "incorrect syntax") + " (line " +
                     fc_daf::formatCount(lineNumber) + ")");
        return false;
      }
      corners.push_back(v);
      ++block;
    }
  }
  if (block != -1 && block != 3) {
    common::warn("*.stl file reading: last triangle data block is incorrect");
    return false;
  }
  return true;
}

bool readBinary(const std::vector<char>& buffer, std::vector<StlVertex>& corners) {
  if (buffer.empty()) {
    common::warn("*.stl file has zero length");
    return false;
  }
  std::size_t at = 80;
  std::uint32_t count = 0;
  if (buffer.size() < 84 || !fc_io::getUint32(&count, buffer.data(), at, buffer.size())) {
    common::warn("*.stl binary file reading error (unable to read number of triangles)");
    return false;
  }
  // A triangle can be read when its normal and corners (48 bytes) are there;
  // a count beyond what the file holds is refused before anything is sized.
  const std::uint64_t readable = buffer.size() >= 132 ? (buffer.size() - 132) / 50 + 1 : 0;
  const auto dataError = [](std::uint64_t t, const char* what = "unable to read data") {
    common::warn(std::string("*.stl binary file reading error, ") + what + " (triangle number " +
                 fc_daf::formatCount(t) + ")");
    return false;
  };
  if (count > readable) return dataError(readable);
  corners.reserve(3 * static_cast<std::size_t>(count));
  for (std::uint32_t t = 0; t < count; ++t) {
    at = 84 + 50 * static_cast<std::size_t>(t) + 12;
    for (int k = 0; k < 3; ++k) {
      float xyz[3];
      for (float& value : xyz) {
        std::uint32_t bits = 0;
        if (!fc_io::getUint32(&bits, buffer.data(), at, buffer.size())) return dataError(t);
        std::memcpy(&value, &bits, 4);
      }
      // A NaN would break the ordering that merges equal corners.
      if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2]))
        return dataError(t, "a coordinate is not a finite number");
      corners.push_back(StlVertex{xyz[0], xyz[1], xyz[2], 3 * t + static_cast<std::uint32_t>(k)});
    }
  }
  return true;
}

bool readStlFile(const std::string& path, std::list<DE*>& objects) {
  objects.clear();
  std::vector<StlVertex> corners;
  {
    // One binary read serves both forms: a text file then has its CR LF
    // pairs folded as a text-mode read would.
    std::vector<char> buffer;
    if (!fc_io::readFile(path, fc_io::READ_BINARY, buffer)) return false;
    std::vector<std::string> tokens;
    if (looksLikeText(buffer, tokens)) {
      std::size_t kept = 0;
      for (std::size_t i = 0; i < buffer.size(); ++i)
        if (!(buffer[i] == '\r' && i + 1 < buffer.size() && buffer[i + 1] == '\n')) buffer[kept++] = buffer[i];
      buffer.resize(kept);
      if (!readText(buffer, corners)) return false;
    } else if (!readBinary(buffer, corners)) {
      return false;
    }
  }
  if (corners.empty()) {
    common::warn("*.stl file is empty");
    return false;
  }

  // Equal points next to each other, in file order among themselves; the
  // corner numbers keep the file order for the faces.
  const std::size_t cornerCount = corners.size();
  std::vector<StlVertex>& sorted = corners;
  std::sort(sorted.begin(), sorted.end(), [](const StlVertex& a, const StlVertex& b) {
    if (a.x != b.x) return a.x < b.x;
    if (a.y != b.y) return a.y < b.y;
    if (a.z != b.z) return a.z < b.z;
    return a.corner < b.corner;
  });
  auto surface = std::make_unique<Facet<R3>>();
  std::vector<Node<R3>*> nodeOf(cornerCount, nullptr);
  Node<R3>* current = nullptr;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const StlVertex& v = sorted[i];
    if (i == 0 || v.x != sorted[i - 1].x || v.y != sorted[i - 1].y || v.z != sorted[i - 1].z) {
      current = surface->nodes->addNode(R3{v.x, v.y, v.z}, 2);
      if (current == nullptr) fc_out_log::fail();
    }
    nodeOf[v.corner] = current;
  }
  std::vector<StlVertex>().swap(corners);

  // Triangles whose corners merged into fewer than three points are skipped.
  const auto cornersOf = [&](std::size_t t, Node<R3>* corner[3]) {
    for (int k = 0; k < 3; ++k) corner[k] = nodeOf[3 * t + k];
    return corner[0] != corner[1] && corner[1] != corner[2] && corner[2] != corner[0];
  };
  const std::size_t triangleCount = cornerCount / 3;
  common::PolygonOrientation orientation;
  orientation.reserve(triangleCount);
  std::uint64_t repeated = 0;
  for (std::size_t t = 0; t < triangleCount; ++t) {
    Node<R3>* corner[3];
    if (cornersOf(t, corner))
      orientation.add(corner, 3);
    else
      ++repeated;
  }
  orientation.decide();
  std::uint64_t flipped = 0;
  for (std::size_t t = 0, polygon = 0; t < triangleCount; ++t) {
    Node<R3>* corner[3];
    if (!cornersOf(t, corner)) continue;
    const bool turned = orientation.turned(polygon++);
    if (turned) fc_mesh::flipElementNodes(3, corner);
    if (surface->addFace(corner[0], corner[1], corner[2]) == nullptr)
      common::warn("*.stl file reading: unable to create triangular cell (triangle number " +
                   fc_daf::formatCount(t) + " in file)");
    else
      flipped += turned;
  }
  if (repeated > 0)
    common::warn("*.stl file reading: " + fc_daf::formatCount(repeated) +
                 " triangles skipped, their corners are not three distinct points");
  common::reportFlipped("*.stl file reading: ", flipped);
  if (surface->faces->childCount() == 0) {
    common::warn("*.stl file is empty");
    return false;
  }
  objects.push_back(surface.release());
  return true;
}

}  // namespace

bool readStl(const std::string& path, std::list<DE*>& objects) {
  try {
    return readStlFile(path, objects);
  } catch (...) {
    fc_out_log::rethrowTagged("fc_io_de::mesh_fc.1313512");
  }
}

}  // namespace fc_io_de::mesh_fc
