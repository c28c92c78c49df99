// Whole zentrav_cmd processes on ordinary solids, this build's against a
// reference build's, run in turn (this, reference, this, reference, ...) so
// that both see the same machine: wall time and peak resident memory of each
// process (wait4), as medians.
//  - this build: the zentrav_cmd of the build folder that holds this program;
//  - the reference: the zentrav_cmd that ZENTRAV_REFERENCE_CMD names (without
//    it only this build runs, and the ratios are 0);
//  - inputs: the benchmarks' sphere (the unit icosphere of 81,920 faces),
//    torus (R 1, r 0.3) and genus-2 block, written as .obj files from the
//    test fixtures, and the sample rounded box (examples/), with tri_orto and
//    quad at h 0.05, 0.04, 0.1 and 0.05; tet_orto on the torus at h 0.04 and
//    hex on the rounded box at h 0.15; and every .stl and .obj of the folder
//    that ZENTRAV_CORPUS names (say the scanned and CAD solids of
//    scripts/ordinary_shapes.py) with tri_orto and quad at the h that predicts
//    ZENTRAV_PAIRED_TRIANGLES triangles (default 20,000: 2.3 area / h^2), its
//    files named like the built-in inputs left out;
//  - ZENTRAV_PAIRED_RUNS runs of each build per case (default 5).
// Counters: s and ref_s (median wall seconds), time_ratio (this / reference),
// cold_s and warm_s (the first run and the median of the later ones, each
// build), MB and ref_MB (median peak resident memory), mem_ratio, elements
// (cells written), KB_per_element, same_mesh (1 when the two builds wrote the
// same bytes) and ok (1 when every run meshed). The iteration time is this
// build's median.
//
//   export ZENTRAV_REFERENCE_CMD=/path/to/other/build/release/zentrav_cmd
//   ZENTRAV_CORPUS=/path/to/corpus build/release/bench/paired_runs_bench
//   build/release/bench/paired_runs_bench --benchmark_filter='sphere|torus'

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/shape_fixtures.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int envInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : fallback;
}

fs::path buildFolder() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

fs::path scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("zentrav_paired_runs." + std::to_string(getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

void writeObj(const fs::path& path, const fixtures::SurfaceMesh& m) {
  std::unordered_map<const Node<R3>*, std::size_t> index;
  std::ofstream out(path);
  char line[96];
  for (const Node<R3>* n : m.nodes) {
    index.emplace(n, index.size() + 1);
    std::snprintf(line, sizeof line, "v %.17g %.17g %.17g\n", n->point.x, n->point.y, n->point.z);
    out << line;
  }
  for (const Face<R3>* f : m.faces)
    out << "f " << index.at(f->cornerNode(0)) << ' ' << index.at(f->cornerNode(1)) << ' '
        << index.at(f->cornerNode(2)) << '\n';
}

// The area of a closed surface file (.obj, binary or text .stl), for its size.
double fileArea(const fs::path& path) {
  std::vector<std::array<double, 9>> tris;
  const std::string ext = path.extension().string();
  std::ifstream in(path, std::ios::binary);
  if (ext == ".obj") {
    std::vector<std::array<double, 3>> v;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::string kind;
      s >> kind;
      if (kind == "v") {
        std::array<double, 3> p{};
        s >> p[0] >> p[1] >> p[2];
        v.push_back(p);
      } else if (kind == "f") {
        std::vector<long> ids;
        std::string w;
        while (s >> w) ids.push_back(std::stol(w.substr(0, w.find('/'))) - 1);
        for (std::size_t k = 1; k + 1 < ids.size(); ++k) {
          std::array<double, 9> t{};
          for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 3; ++i) t[3 * c + i] = v.at(ids[c == 0 ? 0 : k + c - 1])[i];
          tris.push_back(t);
        }
      }
    }
  } else {
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint32_t count = 0;
    if (bytes.size() >= 84) std::memcpy(&count, bytes.data() + 80, 4);
    if (bytes.size() == 84 + 50 * std::size_t(count)) {
      for (std::uint32_t k = 0; k < count; ++k) {
        std::array<double, 9> t{};
        for (int i = 0; i < 9; ++i) {
          float x;
          std::memcpy(&x, bytes.data() + 84 + 50 * std::size_t(k) + 12 + 4 * i, 4);
          t[i] = x;
        }
        tris.push_back(t);
      }
    } else {
      std::istringstream s(bytes);
      std::string w;
      std::array<double, 9> t{};
      int corner = 0;
      while (s >> w)
        if (w == "vertex") {
          s >> t[3 * corner] >> t[3 * corner + 1] >> t[3 * corner + 2];
          if (++corner == 3) {
            tris.push_back(t);
            corner = 0;
          }
        }
    }
  }
  double area = 0.0;
  for (const auto& t : tris) {
    const double a[3] = {t[3] - t[0], t[4] - t[1], t[5] - t[2]};
    const double b[3] = {t[6] - t[0], t[7] - t[1], t[8] - t[2]};
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    area += std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / 2;
  }
  return area;
}

struct Outcome {
  double seconds = 0.0, megabytes = 0.0, elements = 0.0;
  bool ok = false;
  std::string mesh;  // the written file's bytes
};

// One zentrav_cmd process on a command file. A process started from this one
// would carry this one's resident pages into its peak (the peak survives
// exec), so a shell starts it and leaves it behind; as this process is the
// reaper of its orphans, it then waits for it and reads its own peak.
Outcome runProcess(const std::string& cmd, const std::string& method, const std::string& input, double h,
                   const std::string& tag) {
  static const bool reaper = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
  if (!reaper) throw std::runtime_error("prctl(PR_SET_CHILD_SUBREAPER) failed");
  const fs::path dir = scratch();
  const fs::path out = dir / (tag + ".vtk"), log = dir / (tag + ".log"), cmds = dir / (tag + ".txt");
  fs::remove(out);
  {
    std::ofstream f(cmds);
    char hs[32];
    std::snprintf(hs, sizeof hs, "%.17g", h);
    f << "meshing_file in=" << input << " out=" << out.string() << " method=" << method << " h=" << hs << '\n';
  }
  const std::string launch = "\"$0\" \"$@\" >'" + log.string() + "' 2>&1 </dev/null & echo $!";
  const char* argv[] = {"sh", "-c", launch.c_str(), cmd.c_str(), cmds.c_str(), "exit", nullptr};
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t shell = 0;
  const int spawned = posix_spawn(&shell, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    throw std::runtime_error("could not start /bin/sh");
  }
  std::string pidText;
  char buf[64];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) pidText.append(buf, std::size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(shell, &status, 0);
  rusage usage{};
  const pid_t child = pid_t(std::atol(pidText.c_str()));
  if (child <= 0 || wait4(child, &status, 0, &usage) != child) throw std::runtime_error("zentrav_cmd not started");
  Outcome r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.megabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  std::ifstream logIn(log);
  const std::string text((std::istreambuf_iterator<char>(logIn)), std::istreambuf_iterator<char>());
  r.ok = WIFEXITED(status) && text.find("was performed successfully") != std::string::npos && fs::exists(out);
  if (r.ok) {
    std::ifstream meshIn(out, std::ios::binary);
    r.mesh.assign(std::istreambuf_iterator<char>(meshIn), std::istreambuf_iterator<char>());
    const std::size_t at = r.mesh.find("\nCELLS ");
    if (at != std::string::npos) r.elements = std::atof(r.mesh.c_str() + at + 7);
  }
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Figures {
  double s = 0, cold = 0, warm = 0, mb = 0, elements = 0;
  bool ok = true;
  std::string mesh;
};

Figures figuresOf(const std::vector<Outcome>& runs) {
  Figures f;
  std::vector<double> s, warm, mb;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    s.push_back(runs[k].seconds);
    mb.push_back(runs[k].megabytes);
    if (k > 0) warm.push_back(runs[k].seconds);
    f.ok = f.ok && runs[k].ok;
  }
  f.s = median(s);
  f.cold = runs.empty() ? 0.0 : runs[0].seconds;
  f.warm = warm.empty() ? f.cold : median(warm);
  f.mb = median(mb);
  f.elements = runs.empty() ? 0.0 : runs.back().elements;
  f.mesh = runs.empty() ? std::string() : runs.back().mesh;
  return f;
}

// The input file of a case, written on first use.
using InputFile = std::function<std::string()>;

InputFile fixtureFile(const std::string& name, std::function<fixtures::SurfaceMesh()> make) {
  return [name, make] {
    const fs::path path = scratch() / (name + ".obj");
    if (!fs::exists(path)) writeObj(path, make());
    return path.string();
  };
}

void pairedRuns(benchmark::State& state, const InputFile& input, const std::string& method, double h,
                const std::string& tag) {
  const std::string ours = (buildFolder() / "zentrav_cmd").string();
  const char* ref = std::getenv("ZENTRAV_REFERENCE_CMD");
  const int rounds = envInt("ZENTRAV_PAIRED_RUNS", 5);
  const std::string file = input();
  std::vector<Outcome> a, b;
  for (auto _ : state) {
    for (int k = 0; k < rounds; ++k) {
      a.push_back(runProcess(ours, method, file, h, tag + ".this"));
      if (ref != nullptr && *ref != '\0') b.push_back(runProcess(ref, method, file, h, tag + ".ref"));
    }
    const Figures f = figuresOf(a);
    state.SetIterationTime(f.s);
  }
  const Figures f = figuresOf(a), g = figuresOf(b);
  const auto ratio = [](double x, double y) { return y > 0 ? x / y : 0.0; };
  state.counters["s"] = f.s;
  state.counters["cold_s"] = f.cold;
  state.counters["warm_s"] = f.warm;
  state.counters["MB"] = f.mb;
  state.counters["elements"] = f.elements;
  state.counters["KB_per_element"] = f.elements > 0 ? f.mb * 1024.0 / f.elements : 0.0;
  state.counters["ok"] = f.ok && (b.empty() || g.ok) ? 1 : 0;
  if (!b.empty()) {
    state.counters["ref_s"] = g.s;
    state.counters["ref_cold_s"] = g.cold;
    state.counters["ref_warm_s"] = g.warm;
    state.counters["ref_MB"] = g.mb;
    state.counters["ref_KB_per_element"] = g.elements > 0 ? g.mb * 1024.0 / g.elements : 0.0;
    state.counters["time_ratio"] = ratio(f.s, g.s);
    state.counters["mem_ratio"] = ratio(f.mb, g.mb);
    state.counters["same_mesh"] = f.ok && g.ok && f.mesh == g.mesh ? 1 : 0;
  }
  char label[64];
  std::snprintf(label, sizeof label, "%s h=%g", method.c_str(), h);
  state.SetLabel(label);
}

void add(const std::string& name, const InputFile& input, const std::string& method, double h) {
  const std::string tag = name + "." + method;
  benchmark::RegisterBenchmark(("BM_Paired/" + tag).c_str(),
                               [input, method, h, tag](benchmark::State& state) {
                                 pairedRuns(state, input, method, h, tag);
                               })
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

const int registered = [] {
  const InputFile sphere = fixtureFile("sphere", [] { return fixtures::icosphere(1.0, 6); });
  const InputFile torus = fixtureFile("torus", [] { return fixtures::torus(1.0, 0.3, 64, 192); });
  const InputFile genus2 = fixtureFile("genus2", [] { return fixtures::genus2Block(4); });
  const InputFile roundedBox = [] {
    const fs::path p = buildFolder().parent_path().parent_path() / "examples" / "rounded_box.stl";
    if (!fs::exists(p)) throw std::runtime_error("examples/rounded_box.stl not found beside the build folder");
    return p.string();
  };
  for (const char* method : {"tri_orto", "quad"}) {
    add("sphere", sphere, method, 0.05);
    add("torus", torus, method, 0.04);
    add("genus2", genus2, method, 0.1);
    add("rounded_box", roundedBox, method, 0.05);
  }
  add("torus", torus, "tet_orto", 0.04);
  add("rounded_box", roundedBox, "hex", 0.15);
  if (const char* corpus = std::getenv("ZENTRAV_CORPUS"); corpus != nullptr && fs::is_directory(corpus)) {
    const double triangles = envInt("ZENTRAV_PAIRED_TRIANGLES", 20000);
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(corpus)) {
      const std::string ext = e.path().extension().string(), stem = e.path().stem().string();
      if ((ext == ".stl" || ext == ".obj") && stem != "sphere" && stem != "torus" && stem != "genus2" &&
          stem != "rounded_box")
        files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
      const double area = fileArea(p);
      if (!(area > 0)) continue;
      const double raw = std::sqrt(2.3 * area / triangles);
      const double h = std::round(raw / std::pow(10.0, std::floor(std::log10(raw)) - 2)) *
                       std::pow(10.0, std::floor(std::log10(raw)) - 2);  // three digits
      const InputFile file = [p] { return p.string(); };
      for (const char* method : {"tri_orto", "quad"}) add(p.stem().string(), file, method, h);
    }
  }
  return 0;
}();

}  // namespace
