// The quad batch's vertices and indices, as the shaders read them.

#include "gui/visualization/GLQuadBatch.h"

#include <gtest/gtest.h>

namespace
{
// Copies one vertex out of the flat float array. By slot, as the tests read them: 0-1 position,
// 2-5 colour, 6-7 corner, 8-11 rectangle, 12 quad number, 13-14 parameters. The index is not
// checked, so it must be below getNumVertices().
std::array<float, GLQuadBatch::floatsPerVertex> vertex (const GLQuadBatch& batch, int index)
{
    std::array<float, GLQuadBatch::floatsPerVertex> v {};
    std::copy_n (batch.getVertices().begin() + index * GLQuadBatch::floatsPerVertex, v.size(), v.begin());
    return v;
}
} // namespace

TEST (GLQuadBatch, TwoQuadsGiveEightVerticesAndTheirTriangles)
{
    GLQuadBatch batch;
    batch.width = 800;
    batch.height = 600;
    batch.clear (false);
    batch.addQuad (0.0f, 0.0f, 800.0f, 600.0f, juce::Colour (0x80ff0000), 7, 12.0f, -0.25f);
    batch.addQuad (100.0f, 50.0f, 10.0f, 20.0f, juce::Colours::white, 8, 0.0f, 0.0f);

    // Stops the test on a wrong count, because the reads below go as far as vertex 5.
    ASSERT_EQ (batch.getNumVertices(), 8);
    // The second quad repeats the first one's six indices plus 4; its two triangles share vertices
    // 4 and 6.
    EXPECT_EQ (batch.getIndices(), (std::vector<std::uint32_t> { 0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7 }));

    // Corner (x, y + h) first with corner (1, 1), then clockwise; pixel (0, 0) maps to (-1, -1).
    const auto first = vertex (batch, 0);
    // For pixel (0, 600), x is 0 / 800 * 2 - 1 = -1 and y is 600 / 600 * 2 - 1 = 1, so y is scaled
    // without a flip.
    EXPECT_FLOAT_EQ (first[0], -1.0f);
    EXPECT_FLOAT_EQ (first[1], 1.0f);
    EXPECT_FLOAT_EQ (first[6], 1.0f);
    EXPECT_FLOAT_EQ (first[7], 1.0f);
    const auto third = vertex (batch, 2);
    EXPECT_FLOAT_EQ (third[0], 1.0f);
    EXPECT_FLOAT_EQ (third[1], -1.0f);
    const auto fourth = vertex (batch, 3);
    EXPECT_FLOAT_EQ (fourth[0], -1.0f);
    EXPECT_FLOAT_EQ (fourth[1], -1.0f);

    // Colour, rectangle (left, top, right, bottom), quad number and parameters.
    EXPECT_FLOAT_EQ (first[2], 1.0f);
    EXPECT_NEAR (first[5], 128.0f / 255.0f, 1.0e-6f);
    // Vertex 5 is the second vertex of the second quad, yet it carries the whole rectangle: right
    // is 100 + 10 and bottom is 50 + 20.
    const auto second = vertex (batch, 5);
    EXPECT_FLOAT_EQ (second[8], 100.0f);
    EXPECT_FLOAT_EQ (second[9], 50.0f);
    EXPECT_FLOAT_EQ (second[10], 110.0f);
    EXPECT_FLOAT_EQ (second[11], 70.0f);
    EXPECT_FLOAT_EQ (first[12], 7.0f);
    EXPECT_FLOAT_EQ (first[13], 12.0f);
    EXPECT_FLOAT_EQ (first[14], -0.25f);
}

TEST (GLQuadBatch, AFullScreenClearLeavesOneWhiteQuadAndAPlainClearNone)
{
    // No width or height is given here: the clear quad has to reach the edges of clip space
    // without them.
    GLQuadBatch batch;
    batch.addQuad (1.0f, 2.0f, 3.0f, 4.0f, juce::Colours::red, 1, 0.0f, 0.0f);
    batch.clear (true);

    ASSERT_EQ (batch.getNumVertices(), 4);
    EXPECT_EQ (batch.getIndices(), (std::vector<std::uint32_t> { 0, 1, 2, 0, 2, 3 }));
    const float corners[4][2] { { -1, 1 }, { 1, 1 }, { 1, -1 }, { -1, -1 } };
    for (int i = 0; i < 4; ++i)
    {
        const auto v = vertex (batch, i);
        EXPECT_FLOAT_EQ (v[0], corners[i][0]);
        EXPECT_FLOAT_EQ (v[1], corners[i][1]);
        for (int c = 2; c < 6; ++c)
            EXPECT_FLOAT_EQ (v[static_cast<size_t> (c)], 1.0f);
        // The rectangle slots 8 to 11 are zero here, unlike those of a vertex added with a null
        // rectangle, which hold ones.
        for (int c = 6; c < GLQuadBatch::floatsPerVertex; ++c)
            EXPECT_FLOAT_EQ (v[static_cast<size_t> (c)], 0.0f);
    }

    batch.clear (false);
    EXPECT_EQ (batch.getNumVertices(), 0);
    EXPECT_EQ (batch.getNumIndices(), 0);
}

TEST (GLQuadBatch, AVertexWithoutARectangleCarriesOnes)
{
    GLQuadBatch batch;
    batch.width = 800;
    batch.height = 600;
    batch.addVertex (juce::Colours::black, nullptr, 3, 800.0f, 600.0f, 0.0f, 1.0f, 0.0f, 0.0f);
    const auto v = vertex (batch, 0);
    EXPECT_FLOAT_EQ (v[0], 1.0f);
    EXPECT_FLOAT_EQ (v[1], 1.0f);
    for (int c = 8; c < 12; ++c)
        EXPECT_FLOAT_EQ (v[static_cast<size_t> (c)], 1.0f);
}
