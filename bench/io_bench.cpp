// Mesh files of a closed surface of about a million triangles (a torus of
// 1000 x 500 quads, each cut in two): every format written and read, timed
// once per run, with the throughput in bytes of file per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "io/mesh_fc.h"

namespace {

namespace mf = fc_io_de::mesh_fc;

// 1000 × 500 = 500,000 nodes; each quad becomes two triangles, giving 1,000,000 faces.
constexpr int kAround = 1000;
constexpr int kAcross = 500;

// Built once, on the first call, through the function-local static and shared by every benchmark.
// The write cases time only the writing, and the read cases use it only to make a missing file.
Facet<R3>& torus() {
  static std::unique_ptr<Facet<R3>> surface = [] {
    auto made = std::make_unique<Facet<R3>>();
    std::vector<Node<R3>*> nodes;
    nodes.reserve(kAround * kAcross);
    for (int i = 0; i < kAround; ++i)
      for (int j = 0; j < kAcross; ++j) {
        const double u = 2 * fc_math::pi * i / kAround;
        const double v = 2 * fc_math::pi * j / kAcross;
        // The tube centre lies at radius 3 and the tube radius is 1, so r runs from 2 to 4 and z =
        // sin v.
        const double r = 3.0 + std::cos(v);
        nodes.push_back(made->nodes->addNode(R3{r * std::cos(u), r * std::sin(u), std::sin(v)}, 2));
      }
    // The modulo wraps both indices, so the last row and column join the first and the surface is
    // closed. For example, at(999 + 1, j) is node (0, j).
    const auto at = [&](int i, int j) { return nodes[(i % kAround) * kAcross + (j % kAcross)]; };
    for (int i = 0; i < kAround; ++i)
      for (int j = 0; j < kAcross; ++j) {
        // Each quad is split along its (i,j)–(i+1,j+1) diagonal into two triangles with the same
        // winding.
        made->addFace(at(i, j), at(i + 1, j), at(i + 1, j + 1));
        made->addFace(at(i, j), at(i + 1, j + 1), at(i, j + 1));
      }
    return made;
  }();
  return *surface;
}

// The folder is made once, in the system temp directory. A write case and its read case share a
// file by passing the same name.
std::string benchFile(const char* name) {
  static const std::string folder = [] {
    const std::string path = (std::filesystem::temp_directory_path() / "zentrav_io_bench").string();
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder + "/" + name;
}

void reportSize(benchmark::State& state, const std::string& file) {
  // Bytes processed is iterations × file size, which here is the size of a single file since each
  // case runs once.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(file)));
  state.counters["MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
}

template <class Write> void benchWrite(benchmark::State& state, const char* name, Write write) {
  Facet<R3>& surface = torus();
  const std::string file = benchFile(name);
  for (auto _ : state)
    if (!write(&surface, file)) state.SkipWithError("write failed");
  reportSize(state, file);
}

template <class Write, class Read>
void benchRead(benchmark::State& state, const char* name, Write write, Read read) {
  const std::string file = benchFile(name);
  // A read case writes its own file when none exists, so it can run alone under a filter; an
  // existing file is read as it is.
  if (!std::filesystem::exists(file)) write(&torus(), file);
  for (auto _ : state) {
    std::list<DE*> objects;
    // The whole surface should come back as exactly one object.
    if (!read(file, objects) || objects.size() != 1) state.SkipWithError("read failed");
    // Freeing the read objects is kept out of the timed span.
    state.PauseTiming();
    for (DE* object : objects) delete object;
    state.ResumeTiming();
  }
  reportSize(state, file);
}

bool vtkWrite(Facet<R3>* s, const std::string& f) { return mf::writeVtkFacet3(1, 0, s, f); }
bool objWrite(Facet<R3>* s, const std::string& f) { return mf::writeObj(1, s, f); }
bool stlTextWrite(Facet<R3>* s, const std::string& f) { return mf::writeStl(1, fc_io_de::SAVE_STL_ASCII, s, f); }
bool stlBinaryWrite(Facet<R3>* s, const std::string& f) { return mf::writeStl(1, fc_io_de::SAVE_STL_BINARY, s, f); }
bool meshWrite(Facet<R3>* s, const std::string& f) { return mf::writeMeshFacet3(1, 0, s, f); }
bool meshRead(const std::string& f, std::list<DE*>& o) { return mf::readMesh(f, o, false); }

void BM_WriteVtk(benchmark::State& s) { benchWrite(s, "t.vtk", vtkWrite); }
void BM_WriteObj(benchmark::State& s) { benchWrite(s, "t.obj", objWrite); }
void BM_WriteStlText(benchmark::State& s) { benchWrite(s, "text.stl", stlTextWrite); }
void BM_WriteStlBinary(benchmark::State& s) { benchWrite(s, "binary.stl", stlBinaryWrite); }
void BM_WriteMesh(benchmark::State& s) { benchWrite(s, "t.mesh", meshWrite); }
void BM_ReadVtk(benchmark::State& s) { benchRead(s, "t.vtk", vtkWrite, mf::readVtk); }
void BM_ReadObj(benchmark::State& s) { benchRead(s, "t.obj", objWrite, mf::readObj); }
void BM_ReadStlText(benchmark::State& s) { benchRead(s, "text.stl", stlTextWrite, mf::readStl); }
// Text and binary STL go through the same reader, so it must tell the two formats apart itself.
void BM_ReadStlBinary(benchmark::State& s) { benchRead(s, "binary.stl", stlBinaryWrite, mf::readStl); }
void BM_ReadMesh(benchmark::State& s) { benchRead(s, "t.mesh", meshWrite, meshRead); }

// Real time is used so that time spent waiting on the disk counts, not just CPU time.
#define ONCE(f) BENCHMARK(f)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime()
ONCE(BM_WriteVtk);
ONCE(BM_WriteObj);
ONCE(BM_WriteStlText);
ONCE(BM_WriteStlBinary);
ONCE(BM_WriteMesh);
ONCE(BM_ReadVtk);
ONCE(BM_ReadObj);
ONCE(BM_ReadStlText);
ONCE(BM_ReadStlBinary);
ONCE(BM_ReadMesh);

}  // namespace
