// libFuzzer's entry: fuzz/run.sh builds it with clang.
#include "FloatTextCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckFloatText(data, size);
    return 0;
}
