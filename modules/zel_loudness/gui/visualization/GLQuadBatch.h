#pragma once

// Textured quads collected as vertices and triangle indices, uploaded into one vertex and one
// index buffer and drawn with a single indexed call. A vertex is 15 floats: the position in
// normalised device coordinates, the colour, the corner within its quad, the quad's pixel
// rectangle, its number and two free parameters, in that order; the shader's attribute
// locations decide which of them it reads. The buffers only grow, so steady drawing neither
// allocates memory nor GPU storage.
//
// Render thread, with the context current (clear, addVertex and addQuad need no context).

#include <juce_graphics/juce_graphics.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class GLQuadBatch
{
public:
    static constexpr int floatsPerVertex = 15;
    static constexpr int vertexBytes = floatsPerVertex * 4;
    static constexpr int attributeCount = 7;

    // The location of each attribute in the drawing program; absent ones are not fed.
    using Locations = std::array<std::optional<GLuint>, attributeCount>;

    int width = 1;
    int height = 1;

    // Empties both arrays (their storage stays); with fullScreen leaves one full-screen quad.
    void clear (bool fullScreen);

    void addVertex (juce::Colour colour, const juce::Rectangle<float>* rect, int quad, float x, float y, float u,
                    float v, float param1, float param2);

    void addQuad (float x, float y, float w, float h, juce::Colour colour, int quad, float param1, float param2);

    // Uploads into the two buffers (their capacities in bytes are updated when they grow) and
    // draws; nothing at all without vertices.
    void draw (GLuint vertexBuffer, GLuint indexBuffer, GLsizeiptr& vertexCapacity, GLsizeiptr& indexCapacity,
               const Locations& locations) const;

    const std::vector<float>& getVertices() const noexcept { return vertices; }
    const std::vector<std::uint32_t>& getIndices() const noexcept { return indices; }
    int getNumVertices() const noexcept { return static_cast<int> (vertices.size() / floatsPerVertex); }
    int getNumIndices() const noexcept { return static_cast<int> (indices.size()); }

    // Replaces the data of a bound buffer, growing it (dynamic draw) when it is too small.
    static void upload (GLenum target, const void* data, GLsizeiptr bytes, GLsizeiptr& capacity);

private:
    std::vector<float> vertices;
    std::vector<std::uint32_t> indices;
};
