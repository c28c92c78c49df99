#include "volume/hex/tet2hex.h"

#include <cstdint>
#include <string>

#include "services/config.h"
#include "services/out_log.h"
#include "services/run_control.h"
#include "services/save_flags.h"
#include "services/sys.h"
#include "surface/pipeline/trace_files.h"
#include "volume/hex/hex_search.h"
#include "volume/hex/pyramids.h"
#include "volume/hex/supercell.h"

namespace {

void countLine(const std::string& text, int count) {
  if (fc_sys::sysEnv().configuration.getInt("message_level", 1) >= 1)
    fc_out_log::message(fc_out_log::MK_INFO, text + std::to_string(count), fc_out_log::TO_BOTH);
}

void passLine(const char* what, int pass, int count) {
  countLine(std::string("Tet2Hex: number of created ") + what + " (pass " + std::to_string(pass) + ") = ", count);
}

// Creates the map's candidates from the largest key down (among equal keys
// the later collected first), adding the successes to made. The interrupt is
// polled whenever the running count of applied candidates, shared by the
// applications of one pass, is a multiple of a thousand, before that
// candidate; true once interrupted.
bool applyCandidates(const CandidateMap& map, std::int64_t& applied, int& made) {
  for (auto it = map.rbegin(); it != map.rend(); ++it) {
    if (applied++ % 1000 == 0 && fc_run_control::isInterrupted()) return true;
    if (supercell::createFromCandidate(it->second) != nullptr) ++made;
  }
  return false;
}

}  // namespace

int Tet2Hex(Mesh* mesh, int traceLevel, const std::string* tracePath) {
  try {
    if (mesh == nullptr) fc_out_log::fail();
    CandidateMap map;
    Tet2HexSelector hexes{6, 12, 0.3};
    Tet2HexSelector prisms{5, 9, 0.1};

    int total = fc_hex::createHexSupercells(mesh, fc_hex::SEARCH_CREATE, &hexes, nullptr);
    if (fc_run_control::isInterrupted()) return total;
    passLine("hexes ", 1, total);
    const int prismsMade = fc_hex::createPrismSupercells(mesh, fc_hex::SEARCH_CREATE, &prisms, nullptr);
    total += prismsMade;
    if (fc_run_control::isInterrupted()) return total;
    passLine("prisms", 1, prismsMade);

    // Pass 2: no directive standing asked for, the best candidates first.
    hexes.minDirectiveFaces = hexes.minDirectiveEdges = 0;
    prisms.minDirectiveFaces = prisms.minDirectiveEdges = 0;
    const int pass = 2;
    std::int64_t applied = 0;
    int made = 0;
    map.clear();
    fc_hex::createHexSupercells(mesh, fc_hex::SEARCH_COLLECT, &hexes, &map);
    if (fc_run_control::isInterrupted()) return total;
    if (applyCandidates(map, applied, made)) return total + made;
    total += made;
    passLine("hexes ", pass, made);

    made = 0;
    map.clear();
    fc_hex::createPrismSupercells(mesh, fc_hex::SEARCH_COLLECT, &prisms, &map);
    if (fc_run_control::isInterrupted()) return total;
    if (applyCandidates(map, applied, made)) return total + made;
    total += made;
    passLine("prisms", pass, made);
    map.clear();

    if (fc_sys::sysEnv().configuration.getInt("faces_conformity", 1) != 0) {
      const int pyramids = fc_mesh_hex::createPyramids(mesh);
      total += pyramids;
      countLine("Tet2Hex: number of created pyramids = ", pyramids);
    }

    if (traceLevel > 0 && tracePath != nullptr)
      fc_mesh::writeTetTrace(traceLevel, 1, tracePath, mesh, "10.03(mesh,  super_cells created, stage 1)_m.vtk",
                             fc_io_de::SAVE_TOPOLOGY_AND_MARKS);
    return total;
  } catch (...) {
    fc_out_log::rethrowTagged("fc_hex.12502033");
  }
}
