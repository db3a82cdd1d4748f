#pragma once

/** Forces a small helper of the sample loops inline where the compiler's size heuristics would keep it
    a call. The voice lanes need it beyond speed: a vector argument must not cross a call into code
    built for another instruction set. */
#if defined (_MSC_VER)
 #define VE1_FORCE_INLINE __forceinline
#elif defined (__GNUC__) || defined (__clang__)
 #define VE1_FORCE_INLINE inline __attribute__ ((always_inline))
#else
 #define VE1_FORCE_INLINE inline
#endif
