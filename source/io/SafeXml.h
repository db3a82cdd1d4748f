#pragma once

#include <cstddef>
#include <cstdint>

namespace SafeXml
{
/**
    How much of the framework's XML reader a text may use. Each bound is far above what any document
    this program writes needs (a host state: three levels, about 400 elements and 800 attributes; the
    account file: one element), and low enough that the reader, and what is then made of its tree,
    stays quick whatever the text:
    - depth: the reader takes one level of its own stack per level and frees a deep tree in time
      that grows with the square of the depth;
    - elements and attributes: each name goes into a process-wide sorted pool, which grows in time
      with the square of the names, and a tree node's properties are looked up one by one;
    - valueCopyBytes: the reader builds an attribute value by appending each reference and each run
      of plain text between them to a string that it copies whole each time, so the time one value
      takes grows with the square of its pieces. This is the sum of the string's length over every
      append, summed over all values: the bytes the reader copies for them. The largest state this
      program writes costs about 204 MB (a 10,000-character prompt written as 10,000 references to
      four-byte characters, 200 MB, and 128 bindings of 128 such references); 200,000 "&amp;" in one
      value would cost 20 GB. The reader copies 1 to 40 GB a second, depending on the machine, its
      load and the size of the value, so the bound keeps any text well under a second.
    - names: the distinct element and attribute names. The framework keeps every name it reads in
      that process-wide sorted pool, which it empties at most every 30 seconds, so the names that
      earlier documents left there make the next one slower, whatever its own size: a project of many
      instances would restore slower at every instance. A host state uses ten names, the account file
      nine; at most maxTrackedNames.
*/
struct Limits
{
    size_t depth;
    size_t elements;
    size_t attributes;
    uint64_t valueCopyBytes;
    size_t names;
};

/** The most distinct names a limit can bound; SIZE_MAX as Limits::names leaves them uncounted. */
inline constexpr size_t maxTrackedNames = 64;

inline constexpr Limits documentLimits { 64, 8192, 16384, uint64_t { 256 } << 20, 32 };
static_assert (documentLimits.names <= maxTrackedNames);

/** The nesting bound of documentLimits. */
inline constexpr size_t maxNestingDepth = documentLimits.depth;

/**
    True when XML text that this program wrote could look like this: UTF-8 as the one rule of
    SafeJson::utf8SequenceLength has it, an XML declaration only at its very start (after an optional
    byte-order mark) and no other "<?", no "<!" (document type, entity, comment or section), no
    reference but "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" and numeric ones naming a character that
    UTF-8 can hold, no attribute whose name begins with "base64:", and a text that the framework's
    reader finishes within documentLimits.

    The framework's XML reader runs without end on a processing instruction inside an element's text
    ("<a><?x?>b</a>"), expands entities from a document type declaration, and turns a numeric
    reference beyond U+10FFFF into bytes that are no UTF-8. Outside text passes this before it is
    parsed. The framework's tree (ValueTree::fromXml) decodes an attribute named "base64:..." into a
    block whose size is the number in front of its first '.', whatever follows ("-1." asks for 2^64
    bytes): this program never writes such a name. Reads exactly size bytes (a NUL byte is refused).
*/
bool isPlainDocument (const char* text, size_t size);

/**
    True when the framework's XML reader, reading this text, finishes and stays within the limits
    (see Limits), found by following the reader's own steps without building anything: text,
    attribute values, comments, sections and processing instructions are stepped over as it steps
    over them, and an element whose tag it gives up on (an attribute value without quotes, a stray
    character) ends where it ends there. Stops as soon as a limit is passed. One pass over the text,
    no allocation, no recursion; reads exactly size bytes. False for text that is not UTF-8: only
    there is a byte below 0x80 always the character the reader sees. Exact for text whose references
    are well formed (as isPlainDocument checks first).
*/
bool staysWithin (const char* text, size_t size, const Limits& limits);

/** What nestingDepth gives for a text that is not UTF-8 or on which the reader never finishes. */
inline constexpr size_t unreadable = SIZE_MAX;

/**
    The most elements that the framework's XML reader would hold open at one time reading this text
    (the root alone is 1), followed as staysWithin follows it; unreadable when the text is not UTF-8
    or the reader would never finish on it. The count stops once it passes stopAbove (and is
    returned then).
*/
size_t nestingDepth (const char* text, size_t size, size_t stopAbove = SIZE_MAX);
} // namespace SafeXml
