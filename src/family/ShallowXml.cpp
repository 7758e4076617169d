/*
 * Vets XML text in one forward pass and gives it to JUCE's parser only when its first element is
 * complete and nested no deeper than maxDepth. isShallowXml moves a Walk along the bytes, offers
 * each '<' it meets to skipMarkup, then takes it as an end tag or passes it to startTag, and
 * counts the open elements in depth. A helper that refuses may leave the walk in the middle of a
 * token, so the first refusal ends the check.
 */
#include "family/ShallowXml.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace family
{
namespace
{
    bool isSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); }

    bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    }

    // Only text is folded, so lowerCase must already be in lower case; the caller makes sure that
    // n bytes are there.
    bool equalsIgnoringCase (const char* text, const char* lowerCase, std::size_t n) noexcept
    {
        for (std::size_t i = 0; i < n; ++i)
        {
            const char c = text[i] >= 'A' && text[i] <= 'Z' ? (char) (text[i] - 'A' + 'a') : text[i];
            if (c != lowerCase[i])
                return false;
        }
        return true;
    }

    bool isHexDigit (char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    /** A cursor that only moves forward through the text. */
    class Walk
    {
    public:
        Walk (const char* start, const char* finish) noexcept : p (start), end (finish) {}

        bool atEnd() const noexcept { return p >= end; }
        // Past the end this gives '\0', which is none of the characters the callers look for, so
        // they need no end check of their own. The distance is compared before p is indexed.
        char peek (std::size_t ahead = 0) const noexcept { return (std::size_t) (end - p) > ahead ? p[ahead] : '\0'; }

        bool startsWith (const char* s) const noexcept
        {
            const auto n = std::strlen (s);
            return (std::size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
        }

        // Unchecked: callers step only over characters they have just seen. Were p to pass end,
        // the cast of end - p in peek and startsWith would wrap to a huge count.
        void advance (std::size_t n = 1) noexcept { p += n; }

        bool skipPast (const char* terminator) noexcept
        {
            const auto n = std::strlen (terminator);
            for (auto* q = p; (std::size_t) (end - q) >= n; ++q)
            {
                if (std::memcmp (q, terminator, n) == 0)
                {
                    p = q + n;
                    return true;
                }
            }
            return false;
        }

        void skipSpace() noexcept
        {
            while (! atEnd() && isSpace (*p))
                ++p;
        }

        bool name() noexcept
        {
            const auto* start = p;
            while (! atEnd() && isNameChar (*p))
                ++p;
            return p != start;
        }

        // After '&': one of the entities JUCE's parser expands by itself.
        bool entity() noexcept
        {
            advance();
            for (const auto* named : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                // The names carry their semicolon, so "&amp" without one matches nothing here and
                // is refused at the '#' test below.
                const auto n = std::strlen (named);
                if ((std::size_t) (end - p) >= n && equalsIgnoringCase (p, named, n))
                {
                    advance (n);
                    return true;
                }
            }

            if (peek() != '#')
                return false;

            advance();
            const bool hex = peek() == 'x' || peek() == 'X';
            if (hex)
                advance();

            int digits = 0;
            while (! atEnd() && (hex ? isHexDigit (*p) : (*p >= '0' && *p <= '9')))
            {
                advance();
                // Eight digits pass and a ninth refuses: "&#00000065;" is accepted, "&#000000065;"
                // is not.
                if (++digits > 8)
                    return false;
            }

            if (digits == 0 || peek() != ';')
                return false;

            advance();
            return true;
        }

        bool quoted() noexcept
        {
            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return false;

            advance();
            while (! atEnd() && *p != quote)
            {
                if (*p == '<')
                    return false;
                if (*p == '&')
                {
                    if (! entity())
                        return false;
                }
                else
                {
                    advance();
                }
            }

            if (atEnd())
                return false;

            advance();
            return true;
        }

    private:
        const char* p;
        const char* end;
    };

    enum class Markup
    {
        none, // the '<' opens a tag
        skipped,
        bad
    };

    // A comment, an instruction or a CDATA section, the walk at its '<'.
    // Each terminator is looked for after its opener, as the parser does.
    Markup skipMarkup (Walk& walk, int depth) noexcept
    {
        const auto skipped = [] (bool ok) { return ok ? Markup::skipped : Markup::bad; };
        if (walk.startsWith ("<!--"))
        {
            // Stepping over the opener keeps its dashes out of the search: in "<!-->" only ">" is
            // left, so the comment counts as unclosed.
            walk.advance (4);
            return skipped (walk.skipPast ("-->"));
        }
        if (walk.startsWith ("<?"))
        {
            // Inside an element, JUCE's parser (7.0.5) skips an instruction
            // followed by text, steps back before it to read the text, and
            // does so for ever: only the header's kind, before the root, passes.
            if (depth > 0)
                return Markup::bad;
            walk.advance (2);
            return skipped (walk.skipPast ("?>"));
        }
        if (walk.startsWith ("<![CDATA["))
        {
            walk.advance (9);
            // The depth test comes first, so a CDATA section outside the root is refused unread.
            // Inside, its '<' and '&' are jumped over and never taken for tags or entities.
            return skipped (depth > 0 && walk.skipPast ("]]>"));
        }
        // Comments and CDATA sections also start with "<!", so this must come after their tests.
        if (walk.peek (1) == '!')
            return Markup::bad; // a DTD, or something no writer of ours makes
        return Markup::none;
    }

    enum class StartTag
    {
        opened, // <name ...>: its content follows
        closed, // <name .../>: it has none
        bad
    };

    // A start tag with its attributes, the walk at its '<'.
    StartTag startTag (Walk& walk) noexcept
    {
        walk.advance();
        if (! walk.name())
            return StartTag::bad;

        // Each turn takes one attribute or returns. Text that runs out ends the loop too, since
        // peek gives '\0' and name() finds nothing.
        for (;;)
        {
            walk.skipSpace();
            if (walk.peek() == '/' && walk.peek (1) == '>')
            {
                walk.advance (2);
                return StartTag::closed;
            }
            if (walk.peek() == '>')
            {
                walk.advance();
                return StartTag::opened;
            }
            if (! walk.name())
                return StartTag::bad;
            walk.skipSpace();
            if (walk.peek() != '=')
                return StartTag::bad;
            walk.advance();
            walk.skipSpace();
            if (! walk.quoted())
                return StartTag::bad;
        }
    }
} // namespace

bool isShallowXml (const char* text, std::size_t size, int maxDepth) noexcept
{
    if (text == nullptr)
        return false;

    // The text need not end in a NUL, but one inside it ends the walk there, whatever size says.
    Walk walk (text, text + ::strnlen (text, size));
    int depth = 0;

    while (! walk.atEnd())
    {
        if (walk.peek() == '&')
        {
            if (! walk.entity())
                return false;
            continue;
        }

        if (walk.peek() != '<')
        {
            walk.advance();
            continue;
        }

        // On none the walk has not moved, so the branches below still find it at the '<'.
        if (const auto markup = skipMarkup (walk, depth); markup != Markup::none)
        {
            if (markup == Markup::bad)
                return false;
        }
        else if (walk.peek (1) == '/')
        {
            walk.advance (2);
            if (! walk.name())
                return false;
            walk.skipSpace();
            // An end tag with nothing open, such as a leading "</a>", takes depth from 0 to -1 and
            // is refused.
            if (walk.peek() != '>' || --depth < 0)
                return false;
            walk.advance();

            // The parser reads the first element and nothing after it.
            if (depth == 0)
                return true;
        }
        else
        {
            const auto tag = startTag (walk);
            if (tag == StartTag::bad)
                return false;
            if (tag == StartTag::closed)
            {
                // An element without content never raises depth, so its own level is added here.
                // With maxDepth 2, "<a><b/></a>" passes (1 + 1), while "<a><b><c/></b></a>" is
                // refused (2 + 1).
                if (depth + 1 > maxDepth)
                    return false;
                if (depth == 0)
                    return true;
            }
            else if (++depth > maxDepth)
            {
                return false;
            }
        }
    }

    return false; // the first element never closed
}

std::unique_ptr<juce::XmlElement> parseShallowXml (const char* text, std::size_t size, int maxDepth)
{
    if (! isShallowXml (text, size, maxDepth))
        return nullptr;

    // Cut at the first NUL as in the check, so the parser gets no byte that was out of the walk's
    // range. The cap is there because fromUTF8 takes its size as an int.
    const auto length = ::strnlen (text, size);
    return juce::parseXML (juce::String::fromUTF8 (text, (int) std::min (length, (std::size_t) std::numeric_limits<int>::max())));
}
} // namespace family
