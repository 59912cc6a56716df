/*
 * Folds bytes one at a time into a 64-bit state kept between calls, so data added in pieces hashes
 * the same as data added at once, provided the order is the same.
 */
#pragma once
// FNV-1a 64: the benchmarks compare what was sent with what arrived by hash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class TFnv64 {
public:
    void Add(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            FValue ^= bytes[i];
            FValue *= 0x100000001B3ULL;
        }
    }
    uint64_t Value() const { return FValue; }
    std::string Hex() const
    {
        // Sixteen hex digits, zero-padded, plus the terminating NUL.
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(FValue));
        return text;
    }

private:
    uint64_t FValue = 0xCBF29CE484222325ULL;
};
