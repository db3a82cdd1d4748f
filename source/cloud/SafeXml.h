#pragma once

#include <cstddef>
#include <cstdint>

namespace SafeXml
{
/** How deep elements from outside may nest: the documents this program writes nest three deep (the
    host state's root, "MidiLearn", "Binding"), so this leaves a wide margin, while the framework's
    reader, which takes one level of its own stack per level and frees a deep tree in time that
    grows with the square of the depth, stays quick and safe. */
inline constexpr size_t maxNestingDepth = 64;

/**
    True when XML text that this program wrote could look like this: UTF-8, an XML declaration only at
    its very start (after an optional byte-order mark) and no other "<?", no "<!" (document type,
    entity, comment or section), no reference but "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and
    numeric ones naming a character that UTF-8 can hold, and elements nested no deeper than
    maxNestingDepth (nestingDepth).

    The framework's XML reader runs without end on a processing instruction inside an element's text
    ("<a><?x?>b</a>"), expands entities from a document type declaration, and turns a numeric
    reference beyond U+10FFFF into bytes that are no UTF-8. Outside text passes this before it is
    parsed. Reads exactly size bytes (a NUL byte is refused).
*/
bool isPlainDocument (const char* text, size_t size);

/**
    The most elements that the framework's XML reader would hold open at one time reading this text
    (the root alone is 1), found by following the reader's own steps without building anything: text,
    attribute values, comments, sections and processing instructions are stepped over as it steps
    over them, and an element whose tag it gives up on (an attribute value without quotes, a stray
    character) ends where it ends there. The count stops once it passes stopAbove (and is returned
    then). One pass over the text, no allocation, no recursion; reads exactly size bytes. Exact for
    UTF-8 text whose references are well formed (as isPlainDocument checks first).
*/
size_t nestingDepth (const char* text, size_t size, size_t stopAbove = SIZE_MAX);
} // namespace SafeXml
