"""Reads the files of the mesh writers with VTK's own readers and with meshio.

Usage: external_readers.py MANIFEST. Each manifest line is
    <file> <cell count> <points file> [prism] [tet] [solids] [arrays=N] [vtk-only]
where the points file holds the distinct points the file must contain, one
"x y z" a line. Every reader must find that cell count and exactly those
points (a count of -1 and a points file "-" ask only that the file be read);
with "prism", every wedge must be a positively oriented VTK wedge; with "tet",
every cell must be a tetrahedron of positive volume (VTK's order); with
"solids", every cell must be a tetrahedron, hexahedron, wedge or pyramid,
each positively oriented in its reader's corner order (every face turning
outward about the cell's centre), with the kinds (5, 6, 7, 8) of the file's
CELL_TYPE cell array;
with "arrays=N", VTK's reader must find N data arrays, each with one tuple
per point or per cell; with "vtk-only", meshio is not asked (it wants a
CELLS section, which a legacy VTK point set does without). Legacy VTK files
are read by the reader of their dataset (unstructured or rectilinear grid).
Exit status 77 when the Python packages are missing, 1 on a mismatch.
"""
import sys

try:
    import meshio
    import numpy as np
    import vtk
    from vtk.util.numpy_support import vtk_to_numpy
except ImportError as error:
    print("missing Python package:", error)
    sys.exit(77)


def distinct(points):
    """The distinct points, as three coordinates (planar readers give two)."""
    padded = (list(p) + [0.0] * (3 - len(p)) for p in points)
    return sorted(set(tuple(round(float(c), 6) + 0.0 for c in p) for p in padded))


def dataset(path):
    """The dataset kind named on a legacy VTK file's DATASET line."""
    with open(path) as f:
        for line in f:
            if line.startswith("DATASET"):
                return line.split()[1]
    return None


def data_arrays(data):
    """The point and cell data arrays, and whether each has one tuple per point or cell."""
    arrays, sized = 0, True
    for attributes, count in ((data.GetPointData(), data.GetNumberOfPoints()),
                              (data.GetCellData(), data.GetNumberOfCells())):
        for i in range(attributes.GetNumberOfArrays()):
            arrays += 1
            sized = sized and attributes.GetArray(i).GetNumberOfTuples() == count
    return arrays, sized


def vtk_read(path):
    """Points and cells through VTK's reader for the extension; None when none."""
    if path.endswith(".vtk") and dataset(path) == "RECTILINEAR_GRID":
        reader = vtk.vtkRectilinearGridReader()
        reader.ReadAllScalarsOn()
        reader.SetFileName(path)
        reader.Update()
        data = reader.GetOutput()
        points = np.array([data.GetPoint(i) for i in range(data.GetNumberOfPoints())]).reshape(-1, 3)
        return points, data.GetNumberOfCells(), [], data_arrays(data), [], []
    if path.endswith(".vtk"):
        reader = vtk.vtkUnstructuredGridReader()
        reader.ReadAllScalarsOn()
        reader.ReadAllVectorsOn()
    elif path.endswith(".stl"):
        reader = vtk.vtkSTLReader()
    elif path.endswith(".obj"):
        reader = vtk.vtkOBJReader()
    else:
        return None
    reader.SetFileName(path)
    reader.Update()
    data = reader.GetOutput()
    points = vtk_to_numpy(data.GetPoints().GetData()) if data.GetPoints() else np.zeros((0, 3))
    wedges, tets, solids = [], [], []
    kinds = data.GetCellData().GetArray("CELL_TYPE") if hasattr(data, "GetCellData") else None
    for i in range(data.GetNumberOfCells()):
        cell = data.GetCell(i)
        corners = [points[cell.GetPointId(k)] for k in range(cell.GetNumberOfPoints())]
        if cell.GetCellType() == vtk.VTK_WEDGE:
            wedges.append(corners)
        if cell.GetCellType() == vtk.VTK_TETRA:
            tets.append(corners)
        kind = int(kinds.GetTuple1(i)) if kinds is not None else None
        solids.append((SOLID_NAMES.get(cell.GetCellType()), corners, kind))
    return points, data.GetNumberOfCells(), wedges, data_arrays(data), tets, solids


def meshio_read(path):
    mesh = meshio.read(path)
    wedges = [mesh.points[ids] for block in mesh.cells if block.type == "wedge" for ids in block.data]
    tets = [mesh.points[ids] for block in mesh.cells if block.type == "tetra" for ids in block.data]
    kinds = mesh.cell_data.get("CELL_TYPE")
    solids = []
    for b, block in enumerate(mesh.cells):
        for i, ids in enumerate(block.data):
            kind = int(kinds[b][i]) if kinds is not None else None
            solids.append((block.type if block.type in SOLID_FACES else None, mesh.points[ids], kind))
    return mesh.points, sum(len(block.data) for block in mesh.cells), wedges, None, tets, solids


# The solids by their VTK type, and the outward faces of each in VTK's corner
# order; meshio hands wedges out with the base the other way round
# ("wedge-meshio"). The kind each has in a CELL_TYPE array.
SOLID_NAMES = {10: "tetra", 12: "hexahedron", 13: "wedge", 14: "pyramid"}
SOLID_FACES = {
    "tetra": [(1, 2, 3), (0, 3, 2), (0, 1, 3), (0, 2, 1)],
    "hexahedron": [(0, 3, 2, 1), (4, 5, 6, 7), (0, 1, 5, 4), (1, 2, 6, 5), (2, 3, 7, 6), (3, 0, 4, 7)],
    "wedge": [(0, 1, 2), (3, 5, 4), (0, 2, 5, 3), (2, 1, 4, 5), (1, 0, 3, 4)],
    "wedge-meshio": [(0, 2, 1), (3, 4, 5), (0, 1, 4, 3), (1, 2, 5, 4), (2, 0, 3, 5)],
    "pyramid": [(0, 3, 2, 1), (0, 1, 4), (1, 2, 4), (2, 3, 4), (3, 0, 4)],
}
SOLID_KINDS = {"tetra": 5, "hexahedron": 6, "wedge": 7, "pyramid": 8}


def solid_positive(name, p, vtk_order):
    """Every face turns outward about the corners' mean: a quadrilateral by
    its four triangles about its own mean, summed."""
    p = np.asarray(p, dtype=float)
    p = p - p.mean(axis=0)
    faces = SOLID_FACES["wedge-meshio" if name == "wedge" and not vtk_order else name]
    if len(p) != 1 + max(max(f) for f in faces):
        return False
    for face in faces:
        ring = [p[k] for k in face]
        if len(ring) == 4:
            middle = sum(ring) / 4.0
            ring = [middle, *ring, ring[0]]
            flux = sum(float(np.dot(middle, np.cross(ring[i], ring[i + 1]))) for i in range(1, 5))
        else:
            flux = float(np.dot(ring[0], np.cross(ring[1], ring[2])))
        if not flux > 0.0:
            return False
    return True


def solids_fault(solids, vtk_order):
    """The first fault of the cells as solids, or None."""
    if not solids:
        return "no cells"
    for i, (name, corners, kind) in enumerate(solids):
        if name is None:
            return f"cell {i} is no tetrahedron, hexahedron, wedge or pyramid"
        if not solid_positive(name, corners, vtk_order):
            return f"cell {i} ({name}) is not positively oriented"
        if kind != SOLID_KINDS[name]:
            return f"cell {i} ({name}) has CELL_TYPE {kind}"
    return None


def tet_positive(p):
    p = np.asarray(p, dtype=float)
    return float(np.dot(np.cross(p[1] - p[0], p[2] - p[0]), p[3] - p[0])) > 0.0


def wedge_ok(p, vtk_order):
    """VTK's wedge turns its base (0, 1, 2), by the right-hand rule, away from
    (3, 4, 5); meshio hands wedges out with the base the other way round."""
    p = np.asarray(p, dtype=float)
    normal = np.cross(p[1] - p[0], p[2] - p[0])
    toward_top = float(np.dot(normal, p[3:].mean(axis=0) - p[:3].mean(axis=0)))
    return toward_top < 0.0 if vtk_order else toward_top > 0.0


def main():
    failures = []
    for line in open(sys.argv[1]):
        words = line.split()
        if not words:
            continue
        path, cells, points_file = words[0], int(words[1]), words[2]
        expected = None if points_file == "-" else distinct(np.loadtxt(points_file, ndmin=2))
        readers = [("vtk", vtk_read)] + ([] if "vtk-only" in words[3:] else [("meshio", meshio_read)])
        for name, read in readers:
            try:
                result = read(path)
            except Exception as error:  # a reader that refuses the file
                failures.append(f"{name} {path}: {error}")
                continue
            if result is None:
                continue
            points, count, wedges, arrays, tets, solids = result
            wanted = [int(w.split("=")[1]) for w in words[3:] if w.startswith("arrays=")]
            if wanted and arrays is not None and arrays != (wanted[0], True):
                failures.append(f"{name} {path}: arrays (count, sized) {arrays}, expected {wanted[0]}")
            if cells >= 0 and count != cells:
                failures.append(f"{name} {path}: {count} cells, expected {cells}")
            if expected is not None and distinct(points) != expected:
                failures.append(f"{name} {path}: points {distinct(points)} expected {expected}")
            if "prism" in words[3:] and (not wedges or not all(wedge_ok(w, name == "vtk") for w in wedges)):
                failures.append(f"{name} {path}: wedges missing or inverted")
            if "tet" in words[3:] and (len(tets) != count or not all(tet_positive(t) for t in tets)):
                failures.append(f"{name} {path}: cells not all positive tetrahedra")
            fault = solids_fault(solids, name == "vtk") if "solids" in words[3:] else None
            if fault is not None:
                failures.append(f"{name} {path}: {fault}")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


main()
