#pragma once

// Naming rules of the generated resource tables, shared by the generator and its tests.
// Identifiers follow the binary-data convention JUCE projects use: the file name with spaces and
// dots turned into underscores, everything but letters, digits and underscores dropped, a leading
// digit prefixed by "_", a reserved word suffixed by "_", and a repeated name numbered 2, 3, ...

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::embed
{

inline bool isReservedIdentifier (std::string_view s)
{
    // C++ keywords and alternative tokens, plus the names every generated table declares itself.
    static const std::set<std::string_view> reserved {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case",
        "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval",
        "constexpr", "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype",
        "default", "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern",
        "false", "final", "float", "for", "friend", "goto", "if", "import", "inline", "int", "long", "module",
        "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq",
        "override", "private", "protected", "public", "register", "reinterpret_cast", "requires", "return",
        "short", "signed", "sizeof", "static", "static_assert", "static_cast", "struct", "switch", "template",
        "this", "thread_local", "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned",
        "using", "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
        "namedResourceList", "namedResourceListSize", "originalFilenames", "getNamedResource",
        "getNamedResourceOriginalFilename", "detail"
    };
    return reserved.count (s) != 0;
}

inline bool isIdentifierChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The identifier for one file name (no folder part), before duplicates are numbered.
inline std::string identifierForFileName (std::string_view fileName)
{
    std::string id;

    for (char c : fileName)
    {
        if (c == ' ' || c == '.')
            id += '_';
        else if (isIdentifierChar (c))
            id += c;
    }

    if (id.empty())
        return "unknown";

    if (id[0] >= '0' && id[0] <= '9')
        id.insert (id.begin(), '_');

    if (isReservedIdentifier (id))
        id += '_';

    return id;
}

// Identifiers for a list of file names in table order; a name already taken gets 2, 3, ... appended.
inline std::vector<std::string> identifiersForFileNames (const std::vector<std::string>& fileNames)
{
    std::vector<std::string> result;
    std::set<std::string> taken;

    for (const auto& fileName : fileNames)
    {
        const auto root = identifierForFileName (fileName);
        auto id = root;

        for (int suffix = 2; taken.count (id) != 0; ++suffix)
            id = root + std::to_string (suffix);

        taken.insert (id);
        result.push_back (id);
    }

    return result;
}

// The lookup hash of a resource name: hash = hash * 31 + byte over its bytes, unsigned 32-bit.
constexpr std::uint32_t resourceNameHash (std::string_view name)
{
    std::uint32_t hash = 0;

    for (char c : name)
        hash = hash * 31u + static_cast<unsigned char> (c);

    return hash;
}

} // namespace kelvane::embed
