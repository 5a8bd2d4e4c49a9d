#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include <memory>

// Reading parameter-tree XML from untrusted places (host chunks, preset texts and files).
// Everything here is cheap to call on any thread and bounded in time and stack depth.
namespace kelvane
{
// The tree type of the parameter tree and the root tag of every state and preset text.
inline constexpr const char* kTreeType = "OmbrixParams";

// Texts longer than this are not parsed: a real state is about a kilobyte.
inline constexpr int kMaxStateXmlBytes = 1 << 20;

// Texts with more element tags than this are not parsed. A real state has seventeen elements;
// the bound keeps the recursive XML parser's stack use small on hosts' worker threads.
inline constexpr int kMaxStateXmlElements = 256;

// Converts raw bytes to text: a UTF-16 text with a byte-order mark is decoded as such; anything
// else is UTF-8 (an optional byte-order mark skipped) up to the first zero byte. Bytes that are not
// valid UTF-8 give an empty string.
juce::String textFromBytes (const void* data, size_t numBytes);

// Whether the first bytes of a text show a parameter tree: after an optional byte-order mark, the
// XML declaration, white space and comments, the first element is named "OmbrixParams" (ignoring
// case). Bytes that end before that name does, or that are not valid text, give false. Used to
// recognise preset files from their first bytes without reading them whole.
bool beginsAsParameterTree (const void* data, size_t numBytes);

// Parses `text` and returns its root element when it is a parameter tree (root tag "OmbrixParams",
// ignoring case). Texts that are too long, hold too many elements, declare a document type (whose
// entities could expand without bound), hold a processing instruction after the leading
// declaration or a character reference that is not closed, do not parse or have another root give
// null.
std::unique_ptr<juce::XmlElement> parseParameterTreeXml (const juce::String& text);

// The value tree of a parameter-tree element, with the root type spelled "OmbrixParams" whatever
// case the text used, without XML text content (which a value tree cannot hold) and with only the
// first of an attribute that an element repeats.
juce::ValueTree parameterTreeFromXml (const juce::XmlElement& element);

// True for a number that is finite: an integer, a finite double, or a text that is a plain decimal
// number such as "0.5", "-1" or "2.5e-3" (surrounding white space allowed). Texts like "nan",
// "inf", "1e999", "0.5dB" or "" are not.
bool isFiniteNumber (const juce::var& value);
} // namespace kelvane
