// libFuzzer target over the XML readers of the query system (query XML,
// search-tree layout XML, field-layout XML through the builder).

#include "tests/fuzz/QueryXmlFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    kav::test::KavFuzzQueryXml(QByteArray(reinterpret_cast<const char *>(Data), qsizetype(Size)));
    return 0;
}
