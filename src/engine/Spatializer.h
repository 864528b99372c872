#pragma once

// Panning state of one render graph: VBAP over loudspeaker triangles (or pair-wise over arcs
// of a horizontal ring), MDAP for source width, and the settings of the Ambisonics and direct
// output modes. Built once on the message thread; read-only while the graph renders.

#include "engine/SpeakerLayouts.h"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

namespace orv::engine
{

struct Spatializer
{
    // Real loudspeakers that take part in panning; later ones are ignored. One virtual speaker
    // (straight below) may come on top, so gain arrays need room for maxDirections floats.
    static constexpr int maxPanningSpeakers = 70;
    static constexpr int maxDirections = maxPanningSpeakers + 1;

    struct Triangle
    {
        int32_t i0 = 0;
        int32_t i1 = 0;
        int32_t i2 = 0;
        glm::mat3 inverse { 1.0f }; // inverse of the matrix whose columns are d[i0], d[i1], d[i2]
    };

    struct Arc
    {
        int32_t i0 = 0;     // runs counter-clockwise seen from above (increasing azimuth) from d[i0]
        int32_t i1 = 0;     // ... to d[i1]
        float start = 0.0f; // azimuth of d[i0] in [0, 2pi)
        float width = 0.0f; // radians

        // cos and sin of start and of start + width, worked out once with the arc.
        float cosStart = 1.0f;
        float sinStart = 0.0f;
        float cosEnd = 1.0f;
        float sinEnd = 0.0f;
    };

    // The values of renderMode (and of GraphSpec::renderMode).
    enum RenderMode : int32_t
    {
        speakerMode = 0,   // VBAP onto the speakers, MDAP with a spread
        ambisonicMode = 1, // AmbiX
        directMode = 2     // one output channel per group of hubs (direct and Dolby Atmos output)
    };

    int32_t renderMode = speakerMode;
    int32_t numOutputs = 0;
    int32_t ambisonicOrder = 1;
    bool is3D = false;
    std::vector<Speaker> speakers;
    std::vector<glm::vec3> directions;                  // unit vectors; x right, y up, z back
    std::vector<int32_t> directionChannels;             // output channel per direction; -1 virtual
    std::vector<std::vector<int32_t>> virtualNeighbours; // per direction: real directions sharing a triangle with a virtual one
    std::vector<Triangle> triangles;
    std::vector<int32_t> hubChannels; // direct mode: output channel of each hub
    std::vector<Arc> arcs;            // ascending start azimuth

    // The triangles' inverses once more, eight triangles side by side, so that the search for
    // the containing triangle tests eight at a time. Rebuilt with the triangles.
    struct alignas(32) TriangleBlock
    {
        float m[9][8] {}; // m[3 * column + row][lane] = inverse[column][row] of triangle 8 * block + lane
    };
    std::vector<TriangleBlock> triangleBlocks;

    // Keeps a copy of the layout and the output count and builds the panning tables.
    void configureSpeakers(const std::vector<Speaker>& speakerList, int outputs);

    // Builds `triangles` from `directions`.
    void triangulate();

    // Writes one gain per entry of `directions` (power-normalised), every entry on every call.
    // Allocation-free and thread-safe. A direction of any finite length is taken by its unit
    // vector; one without (zero length, NaN or infinity) gives silence. In a layout whose
    // triangles leave part of the sphere uncovered, the gains there blend the nearby triangles'
    // panning and the nearest speakers, and move smoothly into the covered part.
    void computePointGains(const glm::vec3& direction, float* gains) const;

    // MDAP: the point gains of the direction and of eight directions on a ring `spreadRadians`
    // (at most pi/2) around it, summed and power-normalised. Below 0.01 rad, the point gains.
    void computeSpreadGains(const glm::vec3& direction, float spreadRadians, float* gains) const;
};

} // namespace orv::engine
