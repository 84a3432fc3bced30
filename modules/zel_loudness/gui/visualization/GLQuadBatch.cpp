/*
 * Turns pixel rectangles into interleaved vertex and index arrays and draws them with one call. A
 * frame starts with clear, adds quads while width and height hold the size of the target in
 * pixels, and ends with draw, which uploads both arrays and binds the attributes. Vertex and index
 * order must match between the two arrays, because each quad's indices are counted from the
 * vertices present before it.
 */
#include "gui/visualization/GLQuadBatch.h"

using namespace juce::gl;

void GLQuadBatch::clear (bool fullScreen)
{
    vertices.clear();
    indices.clear();

    if (! fullScreen)
        return;

    const std::array<std::pair<float, float>, 4> corners { { { -1.0f, 1.0f }, { 1.0f, 1.0f }, { 1.0f, -1.0f }, { -1.0f, -1.0f } } };

    for (const auto& [x, y] : corners)
    {
        // These corners are already normalised, so width and height play no part; the colour is
        // white and the nine remaining floats are zero.
        const float vertex[floatsPerVertex] { x, y, 1.0f, 1.0f, 1.0f, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
        vertices.insert (vertices.end(), std::begin (vertex), std::end (vertex));
    }

    // Both triangles share the diagonal from corner 0 to corner 2. A quad added after this one
    // starts at vertex 4.
    indices = { 0, 1, 2, 0, 2, 3 };
}

void GLQuadBatch::addVertex (juce::Colour colour, const juce::Rectangle<float>* rect, int quad, float x, float y,
                             float u, float v, float param1, float param2)
{
    // The lower limit of 1 avoids a division by zero. With width 200, x = 50 becomes 50 / 200 * 2
    // - 1 = -0.5; y = 0 becomes -1, the lower edge, so y counts upwards.
    const auto w = static_cast<float> (juce::jmax (1, width));
    const auto h = static_cast<float> (juce::jmax (1, height));
    const float vertex[floatsPerVertex] {
        x / w * 2.0f - 1.0f,
        y / h * 2.0f - 1.0f,
        colour.getFloatRed(),
        colour.getFloatGreen(),
        colour.getFloatBlue(),
        colour.getFloatAlpha(),
        u,
        v,
        rect != nullptr ? rect->getX() : 1.0f,
        rect != nullptr ? rect->getY() : 1.0f,
        rect != nullptr ? rect->getRight() : 1.0f,
        rect != nullptr ? rect->getBottom() : 1.0f,
        static_cast<float> (quad),
        param1,
        param2,
    };
    vertices.insert (vertices.end(), std::begin (vertex), std::end (vertex));
}

void GLQuadBatch::addQuad (float x, float y, float w, float h, juce::Colour colour, int quad, float param1, float param2)
{
    // Read before the four vertices go in, since it is the index of the first of them. The second
    // quad of an empty batch gets n = 4 and the indices 4, 5, 6, 4, 6, 7.
    const auto n = static_cast<std::uint32_t> (getNumVertices());
    const juce::Rectangle<float> rect (x, y, w, h);

    addVertex (colour, &rect, quad, x, y + h, 1.0f, 1.0f, param1, param2);
    addVertex (colour, &rect, quad, x + w, y + h, 0.0f, 1.0f, param1, param2);
    addVertex (colour, &rect, quad, x + w, y, 0.0f, 0.0f, param1, param2);
    addVertex (colour, &rect, quad, x, y, 1.0f, 0.0f, param1, param2);

    const std::uint32_t next[6] { n, n + 1, n + 2, n, n + 2, n + 3 };
    indices.insert (indices.end(), std::begin (next), std::end (next));
}

void GLQuadBatch::upload (GLenum target, const void* data, GLsizeiptr bytes, GLsizeiptr& capacity)
{
    // The capacity must belong to the buffer bound to target. A smaller upload overwrites only the
    // start; old data behind it stays but is not drawn, because draw passes the current index
    // count.
    if (bytes > capacity)
    {
        glBufferData (target, bytes, data, GL_DYNAMIC_DRAW);
        capacity = bytes;
    }
    else
    {
        glBufferSubData (target, 0, bytes, data);
    }
}

void GLQuadBatch::draw (GLuint vertexBuffer, GLuint indexBuffer, GLsizeiptr& vertexCapacity, GLsizeiptr& indexCapacity,
                        const Locations& locations) const
{
    if (vertices.empty())
        return;

    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glBindBuffer (GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    upload (GL_ARRAY_BUFFER, vertices.data(), static_cast<GLsizeiptr> (vertices.size() * sizeof (float)), vertexCapacity);
    upload (GL_ELEMENT_ARRAY_BUFFER, indices.data(), static_cast<GLsizeiptr> (indices.size() * sizeof (std::uint32_t)),
            indexCapacity);

    // Each offset is the sum of the floats before it times four bytes: 2 floats give 8, 2 + 4 give
    // 24, and the last attribute ends at 60, which is vertexBytes.
    static constexpr int floats[attributeCount] { 2, 4, 2, 4, 1, 1, 1 };
    static constexpr int offsets[attributeCount] { 0, 8, 24, 32, 48, 52, 56 };

    for (size_t i = 0; i < locations.size(); ++i)
        if (locations[i].has_value())
        {
            glVertexAttribPointer (*locations[i], floats[i], GL_FLOAT, GL_FALSE, vertexBytes,
                                   reinterpret_cast<const void*> (static_cast<std::uintptr_t> (offsets[i])));
            glEnableVertexAttribArray (*locations[i]);
        }

    // With an element buffer bound, the null pointer means byte offset 0 in that buffer.
    glDrawElements (GL_TRIANGLES, static_cast<GLsizei> (indices.size()), GL_UNSIGNED_INT, nullptr);

    for (const auto& location : locations)
        if (location.has_value())
            glDisableVertexAttribArray (*location);
}
