"""Reads the files of the mesh writers with VTK's own readers and with meshio.

Usage: external_readers.py MANIFEST. Each manifest line is
    <file> <cell count> <points file> [prism] [tet] [arrays=N] [vtk-only]
where the points file holds the distinct points the file must contain, one
"x y z" a line. Every reader must find that cell count and exactly those
points (a count of -1 and a points file "-" ask only that the file be read);
with "prism", every wedge must be a positively oriented VTK wedge; with "tet",
every cell must be a tetrahedron of positive volume (VTK's order);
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
        return points, data.GetNumberOfCells(), [], data_arrays(data), []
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
    wedges, tets = [], []
    for i in range(data.GetNumberOfCells()):
        cell = data.GetCell(i)
        if cell.GetCellType() == vtk.VTK_WEDGE:
            wedges.append([points[cell.GetPointId(k)] for k in range(6)])
        if cell.GetCellType() == vtk.VTK_TETRA:
            tets.append([points[cell.GetPointId(k)] for k in range(4)])
    return points, data.GetNumberOfCells(), wedges, data_arrays(data), tets


def meshio_read(path):
    mesh = meshio.read(path)
    wedges = [mesh.points[ids] for block in mesh.cells if block.type == "wedge" for ids in block.data]
    tets = [mesh.points[ids] for block in mesh.cells if block.type == "tetra" for ids in block.data]
    return mesh.points, sum(len(block.data) for block in mesh.cells), wedges, None, tets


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
            points, count, wedges, arrays, tets = result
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
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


main()
