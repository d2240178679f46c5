// The framing of the dBASE file target's input: one table's files in one
// byte string, so that the fuzzer mutates all of them. Three 32-bit
// little-endian lengths (the .dbf, .dbt and .inf parts) are followed by
// those parts and then the .ndx file, which takes the rest. A length beyond
// the bytes left is cut to them. The files are t.dbf, t.dbt, t.inf and
// t_k.ndx, the index that t.inf names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct FuzzTableFrame {
    std::string Dbf, Dbt, Inf, Ndx;

    static FuzzTableFrame decode(const uint8_t* data, size_t size) {
        FuzzTableFrame frame;
        size_t lengths[3] = {};
        size_t at = 0;
        for (size_t& length : lengths) {
            for (int b = 0; b < 4; ++b, ++at)
                if (at < size)
                    length |= size_t(data[at]) << (8 * b);
        }
        std::string* parts[3] = {&frame.Dbf, &frame.Dbt, &frame.Inf};
        for (int i = 0; i < 3; ++i) {
            const size_t length = at < size ? std::min(lengths[i], size - at) : 0;
            parts[i]->assign(reinterpret_cast<const char*>(data) + std::min(at, size), length);
            at += length;
        }
        if (at < size)
            frame.Ndx.assign(reinterpret_cast<const char*>(data) + at, size - at);
        return frame;
    }

    std::string encode() const {
        std::string out;
        for (const std::string* part : {&Dbf, &Dbt, &Inf})
            for (int b = 0; b < 4; ++b)
                out.push_back(char((part->size() >> (8 * b)) & 0xFF));
        return out + Dbf + Dbt + Inf + Ndx;
    }
};
