/* zentrav: the meshing library's C interface.
 *
 * The library is used through these 32 functions only. It keeps one shared
 * context without locks: call it from one thread at a time. Text pointers it
 * returns point into its own storage and stay valid until the next call that
 * clears or changes the value they came from; copy them before that.
 *
 * Buffer types: 3 surface, 4 volume.
 * Cell type codes: 3 triangle, 4 quadrilateral, 5 tetrahedron,
 *                  6 hexahedron, 7 prism, 8 pyramid.
 */
#ifndef ZENTRAV_H
#define ZENTRAV_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZENTRAV_BUILDING_LIBRARY)
#define ZENTRAV_API __attribute__((visibility("default")))
#else
#define ZENTRAV_API
#endif

/* Caller functions (callbacks), called back on the caller's thread from
 * inside zentrav_Meshing and zentrav_Command. A callback may read the return
 * set and the request parameters; zentrav_Meshing, zentrav_Command and the
 * buffer functions other than zentrav_BufferEmpty are refused while a run or
 * command is active. */
typedef int (*CallerFunction_SetProgress)(int stageCode, int value, bool force);
typedef int (*CallerFunction_GetKey)(void);
typedef int (*CallerFunction_PS_GetNumPatches)(void);
typedef bool (*CallerFunction_PS_GetPoint)(int patch, double u, double v, double* x, double* y,
                                           double* z);
typedef double (*CallerFunction_USF_GetRatio)(double x, double y, double z, double h);
/* Glued-edge query of a parametric surface: stored, never called. */
typedef void (*CallerFunction_PS_GetIedgeGlued)(void);

/* Commands and meshing */
ZENTRAV_API bool zentrav_Command(const char* mode, const char* text, int echo);
ZENTRAV_API bool zentrav_Meshing(void);

/* Buffers */
ZENTRAV_API bool zentrav_BufferEmpty(int type);
ZENTRAV_API void zentrav_BufferClear(int type);

/* Buffer input. The declared counts (at most 2147483647) bound the input;
 * memory is taken as nodes and cells arrive. */
ZENTRAV_API void zentrav_InputBegin(int type);
ZENTRAV_API bool zentrav_InputNodesBegin(int type, unsigned n);
ZENTRAV_API bool zentrav_InputNodeSet(int type, void* unused, const double* xyz);
ZENTRAV_API bool zentrav_InputCellsBegin(int type, unsigned m);
ZENTRAV_API bool zentrav_InputCellSet(int type, void* unused, int code, const unsigned* nodes);
ZENTRAV_API void zentrav_InputEnd(int type);

/* Buffer output */
ZENTRAV_API bool zentrav_OutputBegin(int type);
ZENTRAV_API bool zentrav_OutputNodesBegin(int type, unsigned* n);
ZENTRAV_API bool zentrav_OutputNodeGet(int type, void* unused, double* xyz);
ZENTRAV_API bool zentrav_OutputCellsBegin(int type, int* total, int* counts);
ZENTRAV_API bool zentrav_OutputCellGet(int type, void* unused, int* code, unsigned* nodes);
ZENTRAV_API void zentrav_OutputEnd(int type);

/* Request parameters (the PARSET) */
ZENTRAV_API void zentrav_ParsetSetClear(void);
ZENTRAV_API void zentrav_ParsetSet_int(const char* name, int value);
ZENTRAV_API void zentrav_ParsetSet_dbl(const char* name, double value);
ZENTRAV_API void zentrav_ParsetSet_str(const char* name, const char* value);
ZENTRAV_API bool zentrav_ParsetGet_int(const char* name, int* value);
ZENTRAV_API bool zentrav_ParsetGet_dbl(const char* name, double* value);
ZENTRAV_API bool zentrav_ParsetGet_str(const char* name, const char** text);

/* Return values: error_id, error_text, error_id_ex, error_text_ex, echo */
ZENTRAV_API bool zentrav_ReturnGet_int(const char* name, int* value);
ZENTRAV_API bool zentrav_ReturnGet_dbl(const char* name, double* value);
ZENTRAV_API bool zentrav_ReturnGet_str(const char* name, const char** text);

/* Caller functions: a null pointer removes the function. */
ZENTRAV_API void zentrav_SetCallerFunction_GetKey(CallerFunction_GetKey f);
ZENTRAV_API void zentrav_SetCallerFunction_SetProgress(CallerFunction_SetProgress f);
ZENTRAV_API void zentrav_SetCallerFunction_PS_GetNumPatches(CallerFunction_PS_GetNumPatches f);
ZENTRAV_API void zentrav_SetCallerFunction_PS_GetIedgeGlued(CallerFunction_PS_GetIedgeGlued f);
ZENTRAV_API void zentrav_SetCallerFunction_PS_GetPoint(CallerFunction_PS_GetPoint f);
ZENTRAV_API void zentrav_SetCallerFunction_USF_GetRatio(CallerFunction_USF_GetRatio f);

#ifdef __cplusplus
}
#endif

#endif /* ZENTRAV_H */
