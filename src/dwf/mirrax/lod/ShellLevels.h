#pragma once
// Reduced levels of a shell record carried by an LOD record: each level is a shell of its
// own whose LOD_Level field names its level.
class TK_LOD;
class TK_Shell;

// Makes `levels` coarser versions of the shell's points and faces (strips and fans are
// read as their triangles; attributes are not carried) and gives the LOD record level i
// (1..levels) as a new shell with LOD_Level i. method 0 clusters, any other simplifies;
// each level keeps about ratio of the faces of the one before. Returns the number of
// levels added: 0 for a shell without points and faces, a ratio outside (0, 1], levels
// outside 1..254 (the highest level an LOD record carries), or when out of memory.
int GenerateShellLevels(const TK_Shell& shell, TK_LOD& lod, int levels, float ratio, int method);
