#pragma once
// The seven self-tests: meshes pushed through the library's exchange buffers,
// the four methods, the parametric and sizing scenarios, a file command and
// the volume methods on several models. Each prints a line per passed step
// and its verdict, marks its start and end in the library's log, and writes
// its results as VTK files under the output folder.
//
// The tests read from and write to subfolders of files_direct/in/ and
// files_direct/out/ of the current folder (test_01_call_interface ...
// test_07_meshing); the output subfolders must exist, nothing creates them.

#include <string>

namespace console {

// The separator of the test paths and the two folders, ending in it.
extern const std::string pathSeparator;
extern const std::string inputFolder;
extern const std::string outputFolder;

// True when every step passed; the first failed step ends the test.
bool test1();  // a surface into buffer 3 and back out
bool test2();  // tetrahedra into buffer 4 and back out
bool test3();  // tri_orto, quad, tet_orto and hex on one surface
bool test4();  // the seven parametric surfaces with tri_orto and quad
bool test5();  // the three sizing scenarios with all four methods
bool test6();  // a hex run through meshing_file with surface traces
bool test7();  // the volume methods on four models

// The test that a console line names: "test1" ... "test7" exactly; null for
// any other line.
using SelfTest = bool (*)();
SelfTest selfTestNamed(const std::string& line);

}  // namespace console
