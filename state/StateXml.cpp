#include "state/StateXml.h"
#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelvane
{
namespace
{
bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// A plain decimal number with optional sign, fraction and exponent.
bool isDecimalNumberText (const juce::String& text)
{
    // The trimmed copy must outlive the pointer into it.
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();

    if (*p == '+' || *p == '-')
        ++p;

    int mantissaDigits = 0;
    while (isDigit (*p))
    {
        ++p;
        ++mantissaDigits;
    }

    if (*p == '.')
    {
        ++p;
        while (isDigit (*p))
        {
            ++p;
            ++mantissaDigits;
        }
    }

    if (mantissaDigits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;

        // JUCE's number reader collects the exponent in an int: more than a few significant
        // digits overflow it. No finite double needs more than three.
        int exponentDigits = 0, significantExponentDigits = 0;
        while (isDigit (*p))
        {
            if (*p != '0' || significantExponentDigits > 0)
                ++significantExponentDigits;
            ++p;
            ++exponentDigits;
        }

        if (exponentDigits == 0 || significantExponentDigits > 4)
            return false;
    }

    return p.isEmpty();
}

// Counts the places where an element could start ("<" not followed by "/", "!" or "?"), stopping
// as soon as the count exceeds `limit`. Nesting depth can never exceed this count.
bool hasAtMostElements (const juce::String& text, int limit)
{
    int count = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '<')
            continue;

        const auto next = p[1];
        if (next != '/' && next != '!' && next != '?' && next != 0 && ++count > limit)
            return false;
    }

    return true;
}

// Whether every "&" starts one of XML's five predefined entity references or a character
// reference closed by ";" after one to eight hexadecimal digits ("&#x") or one to twelve decimal
// ones: all that a state or preset writer produces, and all a document without a document type
// may hold. JUCE's parser steps one character past a hexadecimal reference that is not closed,
// and reads any other "&...;" beginning with "<" as markup of its own; both read beyond the end of
// the text.
bool entityReferencesAreWellFormed (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p != '&')
            continue;

        if (p[1] != '#')
        {
            bool predefined = false;
            for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                predefined = predefined || (p + 1).compareUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0;
            if (! predefined)
                return false;
            continue;
        }

        auto q = p + 2;
        const bool hex = *q == 'x' || *q == 'X';
        if (hex)
            ++q;

        int digits = 0;
        while (hex ? juce::CharacterFunctions::getHexDigitValue (*q) >= 0 : (*q >= '0' && *q <= '9'))
        {
            ++q;
            ++digits;
        }

        if (digits == 0 || digits > (hex ? 8 : 12) || *q != ';')
            return false;
    }

    return true;
}

// Removes text content, and every repeat of an attribute name within one element (the parser
// accepts repeats; a value tree would keep them all, while lookups see only the first). The first
// occurrence is the one kept, as attribute lookups read it.
void removeTextElementsAndRepeatedAttributes (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    juce::StringArray names, values;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        if (! names.contains (element.getAttributeName (i)))
        {
            names.add (element.getAttributeName (i));
            values.add (element.getAttributeValue (i));
        }
    }

    if (names.size() != element.getNumAttributes())
    {
        element.removeAllAttributes();

        for (int i = 0; i < names.size(); ++i)
            element.setAttribute (names[i], values[i]);
    }

    for (auto* child : element.getChildIterator())
        removeTextElementsAndRepeatedAttributes (*child);
}
// Strict UTF-8: every lead byte is followed by exactly its continuation bytes, inside the
// bounds. JUCE's own check lets some broken sequences through, and its character iteration then
// steps over the end of such a text.
bool isStrictUtf8 (const char* text, size_t numBytes)
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);

    for (size_t i = 0; i < numBytes;)
    {
        const unsigned char lead = p[i];
        size_t extra = 0;

        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;

        if (extra > numBytes - i - 1)
            return false;

        for (size_t k = 1; k <= extra; ++k)
            if ((p[i + k] & 0xc0) != 0x80)
                return false;

        i += extra + 1;
    }

    return true;
}
} // namespace

juce::String textFromBytes (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > (size_t) kMaxStateXmlBytes)
        return {};

    auto* bytes = static_cast<const char*> (data);

    if (numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (bytes, (int) numBytes);

    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        numBytes -= 3;
    }

    // The text ends at the first zero byte, like the C string the chunk writer terminates it with.
    if (auto* zero = std::memchr (bytes, 0, numBytes))
        numBytes = (size_t) (static_cast<const char*> (zero) - bytes);

    if (numBytes == 0 || ! isStrictUtf8 (bytes, numBytes))
        return {};

    return juce::String::fromUTF8 (bytes, (int) numBytes);
}

bool beginsAsParameterTree (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    auto* bytes = static_cast<const char*> (data);
    juce::String text;

    if (numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
    {
        text = juce::String::createStringFromData (bytes, (int) (numBytes & ~(size_t) 1));
    }
    else
    {
        // The first bytes of a longer text may end inside a character: that character is left out.
        size_t end = std::min (numBytes, (size_t) kMaxStateXmlBytes);
        if (auto* zero = std::memchr (bytes, 0, end))
            end = (size_t) (static_cast<const char*> (zero) - bytes);
        for (size_t back = 1; back <= 3 && back <= end; ++back)
        {
            const auto c = (unsigned char) bytes[end - back];
            if (c < 0x80)
                break;
            if (c >= 0xc0)
            {
                const size_t length = c >= 0xf0 ? 4 : (c >= 0xe0 ? 3 : 2);
                if (length > back)
                    end -= back;
                break;
            }
        }
        text = textFromBytes (bytes, end);
    }

    auto p = text.getCharPointer();
    const auto skipPast = [&p] (const char* terminator) {
        const auto at = p.indexOf (juce::CharPointer_ASCII (terminator));
        if (at < 0)
            return false;
        p += at + (int) std::strlen (terminator);
        return true;
    };

    bool declarationAllowed = true;
    for (;;)
    {
        p = p.findEndOfWhitespace();

        if (declarationAllowed && p.compareUpTo (juce::CharPointer_ASCII ("<?"), 2) == 0)
        {
            if (! skipPast ("?>"))
                return false;
        }
        else if (p.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) == 0)
        {
            if (! skipPast ("-->"))
                return false;
        }
        else
        {
            break;
        }

        declarationAllowed = false;
    }

    if (*p != '<')
        return false;

    ++p;
    const auto nameLength = (int) std::strlen (kTreeType);
    if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (kTreeType), nameLength) != 0)
        return false;

    // The name must end there: white space, the end of the start tag or an empty element.
    p += nameLength;
    return juce::CharacterFunctions::isWhitespace (*p) || *p == '>' || *p == '/';
}

std::unique_ptr<juce::XmlElement> parseParameterTreeXml (const juce::String& text)
{
    if (text.isEmpty() || text.getNumBytesAsUTF8() > (size_t) kMaxStateXmlBytes)
        return {};

    // A document type may define entities that expand into further elements or huge texts.
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    if (! hasAtMostElements (text, kMaxStateXmlElements))
        return {};

    // Processing instructions other than the leading XML declaration have no place in a state;
    // JUCE's parser can loop without end on some that stand inside an element.
    if (text.trimStart().substring (2).contains ("<?"))
        return {};

    if (! entityReferencesAreWellFormed (text))
        return {};

    auto element = juce::parseXML (text);

    if (element == nullptr || ! element->getTagName().equalsIgnoreCase (kTreeType))
        return {};

    return element;
}

juce::ValueTree parameterTreeFromXml (const juce::XmlElement& element)
{
    juce::XmlElement copy (element);
    removeTextElementsAndRepeatedAttributes (copy);

    auto tree = juce::ValueTree::fromXml (copy);

    if (tree.getType().toString() != kTreeType)
    {
        juce::ValueTree renamed (kTreeType);
        renamed.copyPropertiesAndChildrenFrom (tree, nullptr);
        return renamed;
    }

    return tree;
}

bool isFiniteNumber (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return true;

    if (value.isDouble())
        return std::isfinite ((double) value);

    if (value.isString())
    {
        const auto text = value.toString();
        return isDecimalNumberText (text) && std::isfinite (text.getDoubleValue());
    }

    return false;
}
} // namespace kelvane
