// A list of (value type, parameter id, value) items by which instrument parameters are
// set and read in bulk (afSetInstParams, afGetInstParams). Made by AUpvnew and owned by
// its caller.
#pragma once

#include <cstdint>
#include <vector>

struct ParamValueList {
    struct Item {
        int valueType = 1; // 1 a 32-bit integer, 2 a double, 3 another 32-bit value
        int parameter = 0;
        std::int32_t word = 0; // the value of types 1 and 3
        double real = 0.0;     // the value of type 2
    };

    std::vector<Item> items;
};
