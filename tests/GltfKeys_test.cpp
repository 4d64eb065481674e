/*
 * lantern-actor's reading of glTF samplers from the bytes of a file: a
 * small model with one STEP channel reads, and the same model with one of
 * its indices, counts or offsets written as a number no integer holds is
 * refused whole instead of being converted.
 */
#include "GltfKeys.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

/* One STEP translation of node 0 with one key: a time and three values,
   sixteen zero bytes in a data: URI.  Each @NAME@ is a number of the file. */
const char *const Model =
    R"({"nodes":[{"name":"root"}],)"
    R"("buffers":[{"byteLength":16,"uri":"data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAAAAAA=="}],)"
    R"("bufferViews":[{"buffer":@BUFFER@,"byteOffset":@VIEWOFFSET@,"byteLength":@LENGTH@},)"
    R"({"buffer":0,"byteOffset":4,"byteLength":12,"byteStride":@STRIDE@}],)"
    R"("accessors":[{"bufferView":@VIEW@,"byteOffset":@OFFSET@,"componentType":@TYPE@,"count":@COUNT@,"type":"SCALAR"},)"
    R"({"bufferView":1,"componentType":5126,"count":1,"type":"VEC3"}],)"
    R"("animations":[{"samplers":[{"input":@INPUT@,"output":@OUTPUT@,"interpolation":"STEP"}],)"
    R"("channels":[{"sampler":@SAMPLER@,"target":{"node":@NODE@,"path":"translation"}}]}]})";

struct Field {
    const char *Name;
    const char *Value;
};

const Field Defaults[] = {
    { "@BUFFER@", "0" }, { "@VIEWOFFSET@", "0" }, { "@LENGTH@", "4" }, { "@STRIDE@", "12" },
    { "@VIEW@", "0" },   { "@OFFSET@", "0" },     { "@TYPE@", "5126" }, { "@COUNT@", "1" },
    { "@INPUT@", "0" },  { "@OUTPUT@", "1" },     { "@SAMPLER@", "0" }, { "@NODE@", "0" },
};

/* The model with Name written as Value and every other number as usual. */
std::string ModelWith(const char *Name, const char *Value)
{
    std::string Text = Model;
    for (const Field &F : Defaults) {
        size_t At = Text.find(F.Name);
        Text.replace(At, strlen(F.Name), std::string(F.Name) == Name ? Value : F.Value);
    }
    return Text;
}

TEST(GltfKeys, ReadsTheModelAndIntegralFractions)
{
    for (const char *Node : { "0", "0.0", "0.5" }) {
        GltfKeys Keys;
        ASSERT_TRUE(GltfKeys_Parse(ModelWith("@NODE@", Node), "/nonexistent", Keys)) << Node;
        ASSERT_EQ(Keys.Animations.size(), 1u);
        ASSERT_EQ(Keys.Animations[0].Channels.size(), 1u);
        const GltfChannelKeys &C = Keys.Animations[0].Channels[0];
        EXPECT_EQ(C.Node, 0);
        EXPECT_EQ(C.Interpolation, GLTF_STEP);
        EXPECT_EQ(C.Times.size(), 1u);
        EXPECT_EQ(C.Values.size(), 3u);
    }
}

TEST(GltfKeys, RefusesNumbersNoIntegerHolds)
{
    /* The node and the component type are ints, the rest sizes and indices. */
    const std::vector<const char *> IntValues = { "1e30", "-1e30", "3e9", "-3e9" };
    const std::vector<const char *> SizeValues = { "1e30", "-1e30", "-5.0", "1e300" };
    for (const Field &F : Defaults) {
        bool Int = std::string(F.Name) == "@NODE@" || std::string(F.Name) == "@TYPE@";
        for (const char *Value : Int ? IntValues : SizeValues) {
            GltfKeys Keys;
            Keys.NodeNames.push_back("left over");
            EXPECT_FALSE(GltfKeys_Parse(ModelWith(F.Name, Value), "/nonexistent", Keys)) << F.Name << " " << Value;
            EXPECT_TRUE(Keys.NodeNames.empty() && Keys.Animations.empty()) << F.Name << " " << Value;
        }
    }
}

}
