#pragma once
// The point-and-face geometry records: the polyhedron base and the shell, mesh and
// multi-polyline records.
#include "dwf/mirrax/Mesh.h"
#include "dwf/mirrax/PolyPolypoint.h"
#include "dwf/mirrax/Polyhedron.h"
#include "dwf/mirrax/Shell.h"
