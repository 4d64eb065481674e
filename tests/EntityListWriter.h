/*
 * EntityListWriter.h - the binary entity list of a world file, written by
 * the entity tests and benchmarks: a count, then per entity its number of
 * pairs and each key and value as a length-prefixed, zero-ended string.
 */
#ifndef LANTERN_TESTS_ENTITYLISTWRITER_H
#define LANTERN_TESTS_ENTITYLISTWRITER_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> Pairs;

struct EntityList {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4, 0);
    int32_t              count = 0;

    void Int(int32_t v)
    {
        uint8_t b[4];
        memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void Text(const std::string &s)
    {
        Int((int32_t)s.size() + 1);
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    EntityList &Add(const Pairs &pairs)
    {
        Int((int32_t)pairs.size());
        for (const auto &p : pairs) {
            Text(p.first);
            Text(p.second);
        }
        count++;
        memcpy(bytes.data(), &count, 4);
        return *this;
    }
};

#endif
