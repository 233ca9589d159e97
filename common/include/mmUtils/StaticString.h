// A fixed-size text of N bytes: at most N - 1 characters, the rest zero, so
// two equal texts are equal in all N bytes. Texture image names hold 16
// bytes, script variable names and texts 32.
#pragma once
#include <cstring>

template <unsigned N>
struct StaticString {
    char s[N];

    StaticString() { std::memset(s, 0, N); }
    StaticString(const char* text) { Purify(text); }  // NOLINT: made from a C string everywhere
    // The first N - 1 characters of `text` (none of a null text), zero-filled.
    void Purify(const char* text) {
        std::memset(s, 0, N);
        if (!text) return;
        for (unsigned i = 0; i < N - 1 && text[i]; i++) s[i] = text[i];
    }
    // The texture image table's name for Purify.
    void Set(const char* text) { Purify(text); }
    const char* c_str() const { return s; }
    int compare(const StaticString& o) const { return std::strcmp(s, o.s); }
};
static_assert(sizeof(StaticString<16>) == 16 && sizeof(StaticString<32>) == 32);
