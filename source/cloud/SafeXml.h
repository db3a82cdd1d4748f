#pragma once

#include <cstddef>

namespace SafeXml
{
/**
    True when XML text that this program wrote could look like this: UTF-8, an XML declaration only at
    its very start (after an optional byte-order mark) and no other "<?", no "<!" (document type,
    entity, comment or section), and no reference but "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and
    numeric ones naming a character that UTF-8 can hold.

    The framework's XML reader runs without end on a processing instruction inside an element's text
    ("<a><?x?>b</a>"), expands entities from a document type declaration, and turns a numeric
    reference beyond U+10FFFF into bytes that are no UTF-8. Outside text passes this before it is
    parsed. Reads exactly size bytes (a NUL byte is refused).
*/
bool isPlainDocument (const char* text, size_t size);
} // namespace SafeXml
