#include "audio/formats/g711.h"

#include <gtest/gtest.h>

namespace aircaster {
namespace {

TEST(SampleFormat, G711Expansions) {
    struct Case {
        uint8_t code;
        int16_t mu;
        int16_t a;
    };
    // End points and smallest steps of the G.711 tables (every code is compared with sox in
    // the cross-check test).
    const Case cases[] = {{0xFF, 0, 848},        {0x7F, 0, -848},       {0x80, 32124, 5504},
                          {0x00, -32124, -5504}, {0xD5, 716, 8},        {0x55, -716, -8},
                          {0xAA, 5372, 32256},   {0x2A, -5372, -32256}, {0xFE, 8, 880}};
    for (const auto& c : cases) {
        EXPECT_EQ(muLawToLinear(c.code), c.mu) << int{c.code};
        EXPECT_EQ(aLawToLinear(c.code), c.a) << int{c.code};
    }
}

}  // namespace
}  // namespace aircaster
