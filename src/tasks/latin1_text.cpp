#include "tasks/latin1_text.h"

#include <bit>
#include <cstdint>

// SSE2 is in every x86-64 processor, and the 32-bit Windows Node needs it itself, so the
// 32-bit build may use it here without asking the processor. Other processors take the
// unit-by-unit loops, which give the same results.
#if defined(__SSE2__) || (defined(__GNUC__) && defined(__i386__))
#include <emmintrin.h>
#define VELMORA_LATIN1_SSE2 1
#endif

// On 32-bit x86 this compiler only has SSE2 where a function asks for it; the stack may
// come aligned to 4 bytes only, and the function realigns it for its 16-byte values.
#if VELMORA_LATIN1_SSE2 && defined(__i386__) && !defined(__SSE2__)
#define VELMORA_SSE2_FUNCTION __attribute__((target("sse2"), force_align_arg_pointer))
#else
#define VELMORA_SSE2_FUNCTION
#endif

namespace velmora {

namespace {

bool isSurrogate(char16_t unit) { return (unit & 0xF800) == 0xD800; }

// The rest of a text that is not Latin-1, from `from` on, a unit at a time: where it ends,
// and whether it holds a surrogate before that.
Latin1Narrowing wideUnits(std::u16string_view text, std::size_t from) {
  bool surrogates = false;
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == 0) return {i, false, surrogates};
    surrogates = surrogates || isSurrogate(text[i]);
  }
  return {text.size(), false, surrogates};
}

// A text from `from` on, a unit at a time: narrowed while it is Latin-1.
Latin1Narrowing narrowUnits(std::u16string_view text, std::size_t from, char* out) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit == 0) return {i, true, false};
    if (unit > 0xFF) return wideUnits(text, i);
    out[i] = static_cast<char>(unit);
  }
  return {text.size(), true, false};
}

#if VELMORA_LATIN1_SSE2

// wideUnits eight units at a time: a 16-bit lane's mask is two bits of _mm_movemask_epi8.
VELMORA_SSE2_FUNCTION Latin1Narrowing wideEights(std::u16string_view text, std::size_t from) {
  const char16_t* units = text.data();
  const std::size_t size = text.size();
  const __m128i zero = _mm_setzero_si128();
  const __m128i surrogateBits = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogateValue = _mm_set1_epi16(static_cast<short>(0xD800));
  bool surrogates = false;
  std::size_t i = from;
  for (; i + 8 <= size; i += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const unsigned nul =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, zero)));
    const unsigned surrogate = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi16(_mm_and_si128(block, surrogateBits), surrogateValue)));
    if (nul != 0) {
      const unsigned before = (1u << std::countr_zero(nul)) - 1;
      return {i + std::countr_zero(nul) / 2, false, surrogates || (surrogate & before) != 0};
    }
    surrogates = surrogates || surrogate != 0;
  }
  Latin1Narrowing rest = wideUnits(text, i);
  rest.surrogates = rest.surrogates || surrogates;
  return rest;
}

// narrowUnits eight units at a time.
VELMORA_SSE2_FUNCTION Latin1Narrowing narrowEights(std::u16string_view text, char* out) {
  const char16_t* units = text.data();
  const std::size_t size = text.size();
  const __m128i zero = _mm_setzero_si128();
  const __m128i highByte = _mm_set1_epi16(static_cast<short>(0xFF00));
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const unsigned nul =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(block, zero)));
    const unsigned wide = 0xFFFFu ^ static_cast<unsigned>(_mm_movemask_epi8(
                                         _mm_cmpeq_epi16(_mm_and_si128(block, highByte), zero)));
    // Units above U+00FF saturate, but the text is no longer Latin-1 then.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(block, block));
    if ((nul | wide) == 0) continue;
    const std::size_t firstNul = nul ? std::countr_zero(nul) / 2 : 8;
    const std::size_t firstWide = wide ? std::countr_zero(wide) / 2 : 8;
    // A NUL is not wide, so the two are never at the same unit.
    if (firstNul < firstWide) return {i + firstNul, true, false};
    return wideEights(text, i);
  }
  return narrowUnits(text, i, out);
}

#endif

}  // namespace

Latin1Narrowing narrowToLatin1(std::u16string_view text, char* out) {
#if VELMORA_LATIN1_SSE2
  return narrowEights(text, out);
#else
  return narrowUnits(text, 0, out);
#endif
}

}  // namespace velmora
