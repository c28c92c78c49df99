/* Binds the library from C the way a C caller does: copies libzentrav.so
 * (path in argv[1] or ZENTRAV_LIB) into a fresh folder, loads it there, binds
 * all 32 exports by name and drives the buffer protocol on a closed cube:
 * input with order errors, output of the same nodes and cells, clearing;
 * then meshes the cube's volume by tet_orto and by hex and reads every
 * element back, each code matching the counts given for the buffer.
 * Exit status 0 when every check holds; failures are printed. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zentrav.h"

/* Counts failed checks. A check never stops the run. main uses a nonzero count to skip later
   stages and to choose exit status 1. */
static int failures = 0;

/* Prints the file, the line and the failing condition's text, then counts the failure. The
   do/while(0) wrapper makes it one statement, so it can stand alone under an if or an else, as in
   meshCubeVolume's last branch. */
#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

/* The exports, bound by name. */
static struct {
  /* Holds one pointer per export; bindAll fills them. The leading int of each buffer call is the
     buffer type: 3 carries the cube's triangles and 4 the volume elements read back after meshing. */
  bool (*Command)(const char*, const char*, int);
  bool (*Meshing)(void);
  bool (*BufferEmpty)(int);
  void (*BufferClear)(int);
  void (*InputBegin)(int);
  bool (*InputNodesBegin)(int, unsigned);
  bool (*InputNodeSet)(int, void*, const double*);
  bool (*InputCellsBegin)(int, unsigned);
  bool (*InputCellSet)(int, void*, int, const unsigned*);
  void (*InputEnd)(int);
  bool (*OutputBegin)(int);
  bool (*OutputNodesBegin)(int, unsigned*);
  bool (*OutputNodeGet)(int, void*, double*);
  bool (*OutputCellsBegin)(int, int*, int*);
  bool (*OutputCellGet)(int, void*, int*, unsigned*);
  void (*OutputEnd)(int);
  void (*ParsetSetClear)(void);
  void (*ParsetSet_int)(const char*, int);
  void (*ParsetSet_dbl)(const char*, double);
  void (*ParsetSet_str)(const char*, const char*);
  bool (*ParsetGet_int)(const char*, int*);
  bool (*ParsetGet_dbl)(const char*, double*);
  bool (*ParsetGet_str)(const char*, const char**);
  bool (*ReturnGet_int)(const char*, int*);
  bool (*ReturnGet_dbl)(const char*, double*);
  bool (*ReturnGet_str)(const char*, const char**);
  void (*SetCallerFunction_GetKey)(CallerFunction_GetKey);
  void (*SetCallerFunction_SetProgress)(CallerFunction_SetProgress);
  void (*SetCallerFunction_PS_GetNumPatches)(CallerFunction_PS_GetNumPatches);
  void (*SetCallerFunction_PS_GetIedgeGlued)(CallerFunction_PS_GetIedgeGlued);
  void (*SetCallerFunction_PS_GetPoint)(CallerFunction_PS_GetPoint);
  void (*SetCallerFunction_USF_GetRatio)(CallerFunction_USF_GetRatio);
} api;

/* Stores whatever dlsym finds, so a missing export leaves its slot NULL and prints its name. The 1
   or 0 result lets bindAll add up the hits. */
static int bindExport(void* library, const char* name, void** slot) {
  *slot = dlsym(library, name);
  if (*slot == NULL) {
    fprintf(stderr, "export %s not found\n", name);
    return 0;
  }
  return 1;
}

/* Turns a field name such as Command into the export name "zentrav_Command" and passes the field's
   address as a generic slot. */
#define BIND(name) bound += bindExport(library, "zentrav_" #name, (void**)&api.name)

/* Returns how many of the 32 names resolved. main requires all 32, so a new export needs both a
   field and a BIND line here. */
static int bindAll(void* library) {
  int bound = 0;
  BIND(Command);
  BIND(Meshing);
  BIND(BufferEmpty);
  BIND(BufferClear);
  BIND(InputBegin);
  BIND(InputNodesBegin);
  BIND(InputNodeSet);
  BIND(InputCellsBegin);
  BIND(InputCellSet);
  BIND(InputEnd);
  BIND(OutputBegin);
  BIND(OutputNodesBegin);
  BIND(OutputNodeGet);
  BIND(OutputCellsBegin);
  BIND(OutputCellGet);
  BIND(OutputEnd);
  BIND(ParsetSetClear);
  BIND(ParsetSet_int);
  BIND(ParsetSet_dbl);
  BIND(ParsetSet_str);
  BIND(ParsetGet_int);
  BIND(ParsetGet_dbl);
  BIND(ParsetGet_str);
  BIND(ReturnGet_int);
  BIND(ReturnGet_dbl);
  BIND(ReturnGet_str);
  BIND(SetCallerFunction_GetKey);
  BIND(SetCallerFunction_SetProgress);
  BIND(SetCallerFunction_PS_GetNumPatches);
  BIND(SetCallerFunction_PS_GetIedgeGlued);
  BIND(SetCallerFunction_PS_GetPoint);
  BIND(SetCallerFunction_USF_GetRatio);
  return bound;
}

/* Reads "error_id" from the return set. A missing key counts as 0, so after a call that clears the
   return set, such as InputBegin, this reads 0. */
static int errorId(void) {
  int id = 0;
  return api.ReturnGet_int("error_id", &id) ? id : 0;
}

/* Copies in 64 KiB blocks. The result is 0 when either file fails to open, any write comes up
   short, or closing the copy fails. Closing the copy also flushes what is still buffered, so that
   close is checked too. */
static int copyFile(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  if (in == NULL) return 0;
  FILE* out = fopen(to, "wb");
  if (out == NULL) {
    fclose(in);
    return 0;
  }
  char block[65536];
  size_t n;
  int ok = 1;
  while ((n = fread(block, 1, sizeof block, in)) > 0)
    if (fwrite(block, 1, n, out) != n) ok = 0;
  fclose(in);
  if (fclose(out) != 0) ok = 0;
  return ok;
}

/* Node i sits at (i & 1, (i >> 1) & 1, (i >> 2) & 1). The triangles come in pairs, one pair per
   side of the cube. */
static const double cubeNodes[8][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                       {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
static const unsigned cubeTriangles[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                              {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};

/* Drives buffer 3 through each call-order error before the valid input, then reads everything
   back, clears the buffer, and exercises the parameter set and a command. Each failing call is
   followed at once by its id, because a later failure would replace it. */
static void driveCube(void) {
  int i;
  /* Input, with the order errors on the way. */
  CHECK(!api.InputNodeSet(3, NULL, cubeNodes[0]));
  /* 1014 is the id for a node set out of order. It comes back when a ninth node follows the eight
     declared. */
  CHECK(errorId() == 1014);
  api.InputBegin(3);
  CHECK(errorId() == 0);
  CHECK(!api.InputCellsBegin(3, 12));
  CHECK(errorId() == 1016);
  /* The zero count is refused but leaves input open, so the count of 8 that follows is accepted. */
  CHECK(!api.InputNodesBegin(3, 0));
  CHECK(api.InputNodesBegin(3, 8));
  for (i = 0; i < 8; ++i) CHECK(api.InputNodeSet(3, NULL, cubeNodes[i]));
  CHECK(!api.InputNodeSet(3, NULL, cubeNodes[0]));
  CHECK(errorId() == 1014);
  CHECK(api.InputCellsBegin(3, 12));
  {
    /* Index 8 equals the node count, so with eight nodes (0..7) this triangle points outside the
       node list. */
    const unsigned outside[3] = {0, 8, 1};
    int ex = 0;
    CHECK(!api.InputCellSet(3, NULL, 5, cubeTriangles[0]));
    /* "error_id_ex" carries the detail under 1015: 1208 for a cell code this buffer does not take,
       1209 for a node index out of range. */
    CHECK(errorId() == 1015 && api.ReturnGet_int("error_id_ex", &ex) && ex == 1208);
    CHECK(!api.InputCellSet(3, NULL, 3, outside));
    CHECK(errorId() == 1015 && api.ReturnGet_int("error_id_ex", &ex) && ex == 1209);
  }
  /* Output cannot begin while input is still open: id 1017. */
  CHECK(!api.OutputBegin(3));
  CHECK(errorId() == 1017);
  for (i = 0; i < 12; ++i) CHECK(api.InputCellSet(3, NULL, 3, cubeTriangles[i]));
  api.InputEnd(3);
  /* After InputEnd the buffer holds the cube, so it is no longer empty. */
  CHECK(!api.BufferEmpty(3));

  /* Output of the same nodes and cells. */
  {
    unsigned n = 0;
    int total = 0, counts[2] = {0, 0}, code = 0;
    unsigned nodes[4];
    double xyz[3];
    const char* text = NULL;
    /* Nodes come back in input order with exactly the coordinates given. A ninth get fails with
       1017 and a fixed error text. */
    CHECK(api.OutputBegin(3));
    CHECK(api.OutputNodesBegin(3, &n));
    CHECK(n == 8);
    for (i = 0; i < 8; ++i) {
      CHECK(api.OutputNodeGet(3, NULL, xyz));
      CHECK(xyz[0] == cubeNodes[i][0] && xyz[1] == cubeNodes[i][1] && xyz[2] == cubeNodes[i][2]);
    }
    CHECK(!api.OutputNodeGet(3, NULL, xyz));
    CHECK(errorId() == 1017);
    CHECK(api.ReturnGet_str("error_text", &text) &&
          strcmp(text, "Incorrect functions call order in buffer output.") == 0);
    /* counts[0] counts triangles and counts[1] quads. The cube gives 12 + 0 = 12. */
    CHECK(api.OutputCellsBegin(3, &total, counts));
    CHECK(total == 12 && counts[0] == 12 && counts[1] == 0);
    for (i = 0; i < 12; ++i) {
      CHECK(api.OutputCellGet(3, NULL, &code, nodes));
      CHECK(code == 3);
      CHECK(nodes[0] == cubeTriangles[i][0] && nodes[1] == cubeTriangles[i][1] && nodes[2] == cubeTriangles[i][2]);
    }
    CHECK(!api.OutputCellGet(3, NULL, &code, nodes));
    api.OutputEnd(3);
  }
  /* After clearing, type 3 is empty. Unknown type 5 reports not empty, and output on the empty
     buffer fails with 1018. */
  api.BufferClear(3);
  CHECK(api.BufferEmpty(3));
  CHECK(!api.BufferEmpty(5));
  CHECK(!api.OutputBegin(3));
  CHECK(errorId() == 1018);

  /* Request parameters and a command with its echo. */
  {
    /* h is stored as a double, so ParsetGet_dbl finds it and the int query fails. */
    double h = 0;
    const char* echo = NULL;
    api.ParsetSetClear();
    api.ParsetSet_dbl("h", 0.5);
    CHECK(api.ParsetGet_dbl("h", &h) && h == 0.5);
    CHECK(!api.ParsetGet_int("h", NULL));
    /* The "do" command with "peak_angle" returns an echo that must read exactly "[
       peak_angle=135.0\n". */
    CHECK(api.Command("do", "peak_angle", 1));
    CHECK(api.ReturnGet_str("echo", &echo) && strcmp(echo, "[ peak_angle=135.0\n") == 0);
    /* The "run" command fails with 1011. */
    CHECK(!api.Command("run", "peak_angle", 0));
    CHECK(errorId() == 1011);
  }
}

/* Fills buffer 3 with the cube, checking only success, as the input that Meshing takes. */
static void inputCube(void) {
  int i;
  api.InputBegin(3);
  CHECK(api.InputNodesBegin(3, 8));
  for (i = 0; i < 8; ++i) CHECK(api.InputNodeSet(3, NULL, cubeNodes[i]));
  CHECK(api.InputCellsBegin(3, 12));
  for (i = 0; i < 12; ++i) CHECK(api.InputCellSet(3, NULL, 3, cubeTriangles[i]));
  api.InputEnd(3);
}

/* The volume buffer (4) after a volume method: every element comes with a
 * code 5..8 (tetrahedron, hexahedron, prism, pyramid), as many of each as
 * OutputCellsBegin counted, with node numbers among the nodes given. */
static void meshCubeVolume(const char* method, double h, int wantTetsOnly) {
  /* Node counts of codes 5..8, indexed by code - 5: tetrahedron 4, hexahedron 8, prism 6, pyramid
     5. Only that many entries of nodes are checked against n, and nodes has room for the largest. */
  static const int corners[4] = {4, 8, 6, 5};
  unsigned n = 0, nodes[8], k;
  int total = 0, counts[4] = {0, 0, 0, 0}, seen[4] = {0, 0, 0, 0}, code = 0, i;
  double xyz[3];
  inputCube();
  api.ParsetSetClear();
  api.ParsetSet_str("method", method);
  api.ParsetSet_dbl("h", h);
  /* Meshing runs on the cube in buffer 3 with the method and h just set. Its elements are read
     back from buffer 4. */
  CHECK(api.Meshing());
  CHECK(!api.BufferEmpty(4));
  CHECK(api.OutputBegin(4));
  CHECK(api.OutputNodesBegin(4, &n));
  /* At h 0.25 the volume mesh needs more nodes than the cube's eight corners. */
  CHECK(n > 8);
  /* Every node is read before cells begin, so the output moves through nodes to cells in order. */
  for (k = 0; k < n; ++k) CHECK(api.OutputNodeGet(4, NULL, xyz));
  CHECK(api.OutputCellsBegin(4, &total, counts));
  CHECK(total > 0 && total == counts[0] + counts[1] + counts[2] + counts[3]);
  for (i = 0; i < total; ++i) {
    /* A missing cell ends the loop, since later gets would fail as well. A bad code skips the
       tally so it never indexes seen out of range. */
    if (!api.OutputCellGet(4, NULL, &code, nodes)) {
      fprintf(stderr, "%s: cell %d of %d missing\n", method, i, total);
      ++failures;
      break;
    }
    if (code < 5 || code > 8) {
      fprintf(stderr, "%s: cell %d has code %d\n", method, i, code);
      ++failures;
      continue;
    }
    /* Tallies each kind; after the loop each tally must match what OutputCellsBegin reported. */
    ++seen[code - 5];
    for (k = 0; k < (unsigned)corners[code - 5]; ++k) CHECK(nodes[k] < n);
  }
  CHECK(!api.OutputCellGet(4, NULL, &code, nodes));
  api.OutputEnd(4);
  for (i = 0; i < 4; ++i) CHECK(seen[i] == counts[i]);
  /* tet_orto must yield tetrahedra only; hex must yield at least one hexahedron. */
  if (wantTetsOnly) CHECK(counts[0] == total);
  else CHECK(counts[1] > 0);
  /* Both buffers are cleared so the next method's inputCube starts from empty buffers. */
  api.BufferClear(3);
  api.BufferClear(4);
}

/* Setup failures return 2, apart from check failures, which return 1. The copied library runs from
   a fresh folder, where a file named zentrav_instance_id_[0001] must exist while it is loaded and
   be gone after dlclose. */
int main(int argc, char** argv) {
  const char* source = argc > 1 ? argv[1] : getenv("ZENTRAV_LIB");
  char folder[] = "/tmp/zentrav_c_binding_XXXXXX";
  char path[4096], lock[4096];
  void* library;
  struct stat info;

  if (source == NULL || mkdtemp(folder) == NULL) {
    fprintf(stderr, "no library or no temporary folder\n");
    return 2;
  }
  snprintf(path, sizeof path, "%s/libzentrav.so", folder);
  snprintf(lock, sizeof lock, "%s/zentrav_instance_id_[0001]", folder);
  if (!copyFile(source, path)) {
    fprintf(stderr, "can't copy %s\n", source);
    return 2;
  }
  /* RTLD_NOW resolves every symbol at load, so an unresolved dependency shows up here as a dlopen
     error. RTLD_LOCAL keeps the library's symbols out of the global scope. */
  library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  CHECK(bindAll(library) == 32);
  CHECK(stat(lock, &info) == 0);
  /* Each stage runs only if all earlier checks passed, since a failed bind leaves NULL pointers
     that these stages would call. */
  if (failures == 0) driveCube();
  if (failures == 0) {
    meshCubeVolume("tet_orto", 0.25, 1);
    meshCubeVolume("hex", 0.25, 0);
  }
  CHECK(dlclose(library) == 0);
  CHECK(stat(lock, &info) != 0);

  {
    char command[4200];
    /* The folder name comes from mkdtemp's template and contains no quote, so single quotes are
       enough to pass it to the shell. */
    snprintf(command, sizeof command, "rm -rf '%s'", folder);
    if (system(command) != 0) fprintf(stderr, "can't remove %s\n", folder);
  }
  if (failures != 0) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures == 0 ? 0 : 1;
}
