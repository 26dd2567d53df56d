// GeometryHelpers.h
//
// Small geometry routines shared by the scene graph: the vertex-layout
// decoder for flexible vertex formats, the triangle/cube, ray/box and
// sphere/box tests, frustum planes from a matrix, and a few angle and vector
// helpers for the debug drawing. Planes are (a, b, c, d) with a point on the
// inner side when a*x + b*y + c*z + d >= 0; boxes are axis-aligned min/max.
#pragma once

#include <windows.h>
#include <d3dx9.h>
#include <stdint.h>

// Offsets of the parts of one vertex of a flexible vertex format. The
// position is always three floats at offset 0.
struct VertexLayout
{
  uint8_t hasNormal;
  uint8_t normalOffset;
  uint8_t hasDiffuse;
  uint8_t diffuseOffset;
  uint8_t texCoordSets;
  uint8_t texCoordOffset;
};

VertexLayout DecodeVertexLayout(DWORD fvf);

// 0 when the triangle touches the axis-aligned cube of edge 1 centred at the
// origin, 1 when it lies wholly outside.
int TriangleOutsideUnitCube(const float *v0, const float *v1, const float *v2);

// The triangle touches the box (moved into the box's unit space first).
bool TriangleTouchesBox(const D3DXVECTOR3 &boxMin, const D3DXVECTOR3 &boxMax,
                        const float *v0, const float *v1, const float *v2);

// The ray meets the box at a parameter t >= 0.
bool RayHitsBox(const D3DXVECTOR3 &origin, const D3DXVECTOR3 &direction,
                const D3DXVECTOR3 &boxMin, const D3DXVECTOR3 &boxMax);

// The sphere (centre and radius in world space) reaches the box given in the
// object space of the world matrix.
bool SphereTouchesBox(const D3DXVECTOR3 &boxMin, const D3DXVECTOR3 &boxMax, float radius,
                      const D3DXMATRIX &world, const D3DXVECTOR3 &centre);

// Heading (about z) and elevation of a unit direction; either output may be null.
void DirectionToAngles(const D3DXVECTOR3 &direction, float *heading, float *elevation);

// Six planes (left, right, top, bottom, near, far) of view x projection, not normalised.
void FrustumPlanesFromMatrix(const D3DXMATRIX &viewProjection, D3DXPLANE planes[6]);

float PlaneDotPoint(const D3DXPLANE &plane, const D3DXVECTOR3 &point);
float InterpolateAngle(float a, float b, float t);
D3DXVECTOR3 InterpolateDirection(const D3DXVECTOR3 &u, const D3DXVECTOR3 &v, float t);
// The view matrix whose first three columns are the axes and whose fourth
// row moves the position to the origin.
D3DXMATRIX MakeViewFromBasis(const D3DXVECTOR3 &x, const D3DXVECTOR3 &y, const D3DXVECTOR3 &z,
                             const D3DXVECTOR3 &position);
