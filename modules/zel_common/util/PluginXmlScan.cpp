#include "util/PluginXmlScan.h"

#include <cstring>

namespace
{
bool startsWith (const char* text, std::size_t size, std::size_t at, const char* prefix)
{
    const auto length = std::strlen (prefix);
    return size - at >= length && std::memcmp (text + at, prefix, length) == 0;
}

// The position just after the first occurrence of terminator at or after from; size when none.
std::size_t skipPast (const char* text, std::size_t size, std::size_t from, const char* terminator)
{
    const auto length = std::strlen (terminator);
    for (auto i = from; i + length <= size; ++i)
        if (std::memcmp (text + i, terminator, length) == 0)
            return i + length;
    return size;
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool endsName (char c)
{
    return isSpace (c) || c == '=' || c == '>' || c == '/';
}
} // namespace

bool PluginXmlScan::scan (const char* text, std::size_t size, const Visitor& visitor)
{
    int depth = 0;
    std::size_t i = 0;

    while (i < size)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }

        if (startsWith (text, size, i, "<!--"))
        {
            i = skipPast (text, size, i + 4, "-->");
        }
        else if (startsWith (text, size, i, "<![CDATA["))
        {
            i = skipPast (text, size, i + 9, "]]>");
        }
        else if (startsWith (text, size, i, "<?"))
        {
            i = skipPast (text, size, i + 2, "?>");
        }
        else if (startsWith (text, size, i, "<!"))
        {
            // A declaration, with an internal subset in brackets.
            int brackets = 0;
            for (++i; i < size; ++i)
            {
                if (text[i] == '[')
                    ++brackets;
                else if (text[i] == ']' && brackets > 0)
                    --brackets;
                else if (text[i] == '>' && brackets == 0)
                    break;
            }
            ++i;
        }
        else if (startsWith (text, size, i, "</"))
        {
            if (depth > 0)
                --depth;
            i = skipPast (text, size, i + 2, ">");
        }
        else
        {
            const int elementDepth = ++depth;
            const auto nameStart = ++i;
            while (i < size && ! endsName (text[i]))
                ++i;

            if (visitor.startTag && ! visitor.startTag (elementDepth, { text + nameStart, i - nameStart }))
                return false;

            // Attributes up to the closing angle bracket; "/>" closes the element at once.
            while (i < size && text[i] != '>')
            {
                if (isSpace (text[i]))
                {
                    ++i;
                    continue;
                }

                if (text[i] == '/')
                {
                    if (i + 1 < size && text[i + 1] == '>')
                        --depth;
                    ++i;
                    continue;
                }

                const auto attributeStart = i;
                while (i < size && ! endsName (text[i]))
                    ++i;
                const std::string_view name { text + attributeStart, i - attributeStart };

                while (i < size && (isSpace (text[i]) || text[i] == '='))
                    ++i;

                std::string_view value;
                if (i < size && (text[i] == '"' || text[i] == '\''))
                {
                    const char quote = text[i++];
                    const auto valueStart = i;
                    while (i < size && text[i] != quote)
                        ++i;
                    value = { text + valueStart, i - valueStart };
                    ++i;
                }

                if (name.empty())
                {
                    ++i;
                    continue;
                }

                if (visitor.attribute && ! visitor.attribute (elementDepth, name, value))
                    return false;
            }

            ++i;
        }
    }

    return true;
}
