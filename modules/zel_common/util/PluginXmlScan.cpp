#include "util/PluginXmlScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// The framework's XML parser, step by step as it reads, without its recursion and without
// building anything. A scan of the markup alone is not enough: the parser goes on after an error
// (a tag with a character it does not expect ends there, and the rest is read as text, quotes
// and all), skips comments inside tags and the character after a broken reference, and reads
// the text as it decodes it.
//
// It reads the text up to its first zero byte, as the parser does, and refuses what it cannot
// follow with certainty:
// - text that is not well-formed UTF-8: the parser steps over a character by its first byte but
//   decodes it by all of them, so a stray or overlong sequence swallows markup or makes some;
// - a character beyond ASCII where the parser asks whether it is a space or part of a name
//   (inside a tag and before the root): the answer depends on the locale;
// - a document type declaration: the parser expands its entities into markup;
// - a reference in text whose name begins with markup: the parser reads the name as elements;
// - a hexadecimal reference that runs into the end of the text: the parser steps past the end;
// - text that begins with a processing instruction: the parser reads it again for ever.
class FrameworkReading
{
public:
    FrameworkReading (const char* textToRead, std::size_t size, const PluginXmlScan::Visitor& visitorToTell)
        : text (textToRead), length (untilZero (textToRead, size)), visitor (visitorToTell)
    {
    }

    // False when the visitor stopped the reading or the reading refused the text.
    bool read()
    {
        if (! wellFormedUtf8())
            return false;

        readDocument();
        return ! refused;
    }

private:
    enum class Tag
    {
        none,   // no element: the element holding it ends there
        closed, // an element without children, or one whose tag broke off
        open,   // an element whose children follow
    };

    // An empty file's block has no data at all, and memchr takes no null pointer, not even for
    // nothing to search.
    static std::size_t untilZero (const char* text, std::size_t size)
    {
        if (size == 0)
            return 0;

        const auto* zero = static_cast<const char*> (std::memchr (text, 0, size));
        return zero != nullptr ? static_cast<std::size_t> (zero - text) : size;
    }

    static bool isSpace (unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

    static bool isNameChar (unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    static bool isHexDigit (unsigned char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    static std::size_t sequenceLength (unsigned char c) { return c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4; }

    unsigned char at (std::size_t i) const { return i < length ? static_cast<unsigned char> (text[i]) : 0; }

    std::size_t next (std::size_t i) const { return i + sequenceLength (at (i)); }

    bool startsWith (std::size_t i, std::string_view prefix) const
    {
        return i <= length && length - i >= prefix.size() && std::memcmp (text + i, prefix.data(), prefix.size()) == 0;
    }

    bool startsWithIgnoringCase (std::size_t i, std::string_view prefix) const
    {
        if (i > length || length - i < prefix.size())
            return false;

        for (std::size_t k = 0; k < prefix.size(); ++k)
        {
            auto c = at (i + k);
            if (c >= 'A' && c <= 'Z')
                c = static_cast<unsigned char> (c - 'A' + 'a');
            if (c != static_cast<unsigned char> (prefix[k]))
                return false;
        }

        return true;
    }

    std::size_t find (std::size_t from, std::string_view what) const
    {
        return from <= length ? std::string_view (text, length).find (what, from) : std::string_view::npos;
    }

    bool stopped() const { return refused || outOfData; }

    // Past the terminator's first occurrence at or after from; the parser's end of data without.
    void skipPast (std::size_t from, std::string_view terminator)
    {
        const auto end = find (from, terminator);
        if (end == std::string_view::npos)
            outOfData = true;
        else
            position = end + terminator.size();
    }

    bool wellFormedUtf8() const
    {
        for (std::size_t i = 0; i < length;)
        {
            const auto first = at (i);
            if (first < 0x80)
            {
                ++i;
                continue;
            }

            if (first < 0xc2 || first > 0xf4)
                return false;

            const auto count = sequenceLength (first);
            if (length - i < count)
                return false;

            std::uint32_t code = first & (0xffu >> (count + 1));
            for (std::size_t k = 1; k < count; ++k)
            {
                const auto c = at (i + k);
                if ((c & 0xc0) != 0x80)
                    return false;
                code = (code << 6) | (c & 0x3fu);
            }

            if ((count == 3 && code < 0x800) || (count == 4 && (code < 0x10000 || code > 0x10ffff)))
                return false;

            i += count;
        }

        return true;
    }

    // Spaces, comments and processing instructions. Where the parser decides with the locale
    // whether a character beyond ASCII is a space, the reading refuses, unless it is in text
    // between elements, where either answer leads the parser to the same markup.
    void skipSpace (bool inTag)
    {
        for (;;)
        {
            while (isSpace (at (position)))
                ++position;

            const auto c = at (position);
            if (c >= 0x80 && inTag)
            {
                refused = true;
                return;
            }

            if (c == 0)
            {
                outOfData = true;
                return;
            }

            if (startsWith (position, "<!--"))
                skipPast (position + 4, "-->");
            else if (c == '<' && at (position + 1) == '?')
                skipPast (position + 2, "?>");
            else
                return;

            if (outOfData)
                return;
        }
    }

    std::size_t nameEnd (std::size_t from)
    {
        auto end = from;
        while (isNameChar (at (end)))
            ++end;

        if (at (end) >= 0x80)
            refused = true;

        return end;
    }

    void readReference (bool inText)
    {
        ++position;

        for (const std::string_view known : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            if (startsWithIgnoringCase (position, known))
            {
                position += known.size();
                return;
            }
        }

        if (at (position) == '#')
        {
            ++position;

            if (at (position) == 'x' || at (position) == 'X')
            {
                ++position;
                for (int digits = 0; at (position) != ';'; ++position)
                {
                    if (! isHexDigit (at (position)) || ++digits > 8)
                    {
                        if (at (position) == 0)
                            refused = true;
                        break;
                    }
                }

                // The parser steps over the semicolon, or over whatever character ended the digits.
                position = next (position);
            }
            else if (at (position) >= '0' && at (position) <= '9')
            {
                for (int digits = 0;; position = next (position))
                {
                    if (at (position) == 0)
                        return;
                    if (at (position) == ';' || ++digits > 12)
                        break;
                }

                position = next (position);
            }

            return;
        }

        const auto semicolon = find (position, ";");
        if (semicolon == std::string_view::npos)
        {
            outOfData = true;
            return;
        }

        if (inText && at (position) == '<' && semicolon - position > 1)
            refused = true;

        position = semicolon + 1;
    }

    // The end of the value, before its closing quote.
    std::size_t readQuoted()
    {
        const auto quote = at (position++);

        while (! stopped())
        {
            const auto c = at (position);

            if (c == quote)
                return position++;

            if (c == 0)
                outOfData = true;
            else if (c == '&')
                readReference (false);
            else
                position = next (position);
        }

        return std::min (position, length);
    }

    // The start tag at the position; its element counts in the depth while the tag is read.
    Tag readStartTag()
    {
        skipSpace (true);
        if (stopped() || at (position) != '<')
            return Tag::none;

        auto end = nameEnd (++position);
        if (end == position && ! refused)
        {
            skipSpace (true);
            if (stopped())
                return Tag::none;
            end = nameEnd (position);
        }

        if (refused || end == position)
            return Tag::none;

        const auto nameStart = position;
        position = end;

        ++depth;
        if (visitor.startTag && ! visitor.startTag (depth, { text + nameStart, end - nameStart }))
        {
            refused = true;
            return Tag::none;
        }

        for (;;)
        {
            skipSpace (true);
            if (stopped())
                break;

            const auto c = at (position);
            if (c == '/' && at (position + 1) == '>')
            {
                position += 2;
                break;
            }

            if (c == '>')
            {
                ++position;
                return Tag::open;
            }

            // Anything else but an attribute ends the element here, and the parser goes on
            // reading text from that character.
            if (! isNameChar (c))
                break;

            const auto attributeStart = position;
            const auto attributeEnd = nameEnd (position);
            position = attributeEnd;
            skipSpace (true);
            if (stopped())
                break;

            const auto equals = at (position);
            position = next (position);
            if (equals != '=')
                break;

            skipSpace (true);
            if (stopped() || (at (position) != '"' && at (position) != '\''))
                break;

            const auto valueStart = position + 1;
            const auto valueEnd = readQuoted();
            if (! refused && visitor.attribute
                && ! visitor.attribute (depth, { text + attributeStart, attributeEnd - attributeStart },
                                        { text + valueStart, valueEnd - valueStart }))
                refused = true;
        }

        --depth;
        return Tag::closed;
    }

    void readText()
    {
        while (! stopped())
        {
            const auto c = at (position);

            if (c == 0)
            {
                outOfData = true;
            }
            else if (c == '&')
            {
                readReference (true);
            }
            else if (c != '<')
            {
                position = next (position);
            }
            else if (startsWith (position, "<!--"))
            {
                skipPast (position + 4, "-->");
            }
            else
            {
                return;
            }
        }
    }

    // The children of the open elements, until the root ends.
    void readContent()
    {
        while (depth > 0 && ! stopped())
        {
            const auto before = position;
            skipSpace (false);
            if (stopped())
                return;

            if (at (position) != '<')
            {
                // The parser goes back to the text's start; where that is a processing
                // instruction, it skips it again for ever.
                position = before;
                readText();
                if (position == before)
                    refused = true;
            }
            else if (at (position + 1) == '/')
            {
                // A closing tag ends the innermost element, whatever its name; without its
                // angle bracket every open element ends.
                const auto end = find (position, ">");
                if (end == std::string_view::npos)
                    return;
                position = end + 1;
                --depth;
            }
            else if (startsWith (position, "<![CDATA["))
            {
                skipPast (position + 9, "]]>");
            }
            else if (readStartTag() == Tag::none)
            {
                --depth;
            }
        }
    }

    void readDocument()
    {
        // The declaration is read as any processing instruction.
        skipSpace (true);
        if (stopped())
            return;

        if (startsWith (position, "<!DOCTYPE"))
        {
            refused = true;
            return;
        }

        if (readStartTag() == Tag::open)
            readContent();
    }

    const char* const text;
    const std::size_t length;
    const PluginXmlScan::Visitor& visitor;
    std::size_t position = 0;
    int depth = 0;
    bool outOfData = false; // the parser's own flag: it makes no element after it is set
    bool refused = false;   // or stopped by the visitor
};
} // namespace

bool PluginXmlScan::scan (const char* text, std::size_t size, const Visitor& visitor)
{
    return FrameworkReading (text, size, visitor).read();
}
