// libFuzzer target over the XML readers of the query system (query XML,
// search-tree layout XML, field-layout XML through the builder) and of the
// photo-import settings (inputs whose first byte is 0xF0).

#include "tests/fuzz/PhotoSettingsFuzzHarness.h"
#include "tests/fuzz/QueryXmlFuzzHarness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(Data), qsizetype(Size));
    if (!bytes.isEmpty() && quint8(bytes.at(0)) == 0xF0)
        kav::test::KavFuzzPhotoSettings(bytes.mid(1));
    else
        kav::test::KavFuzzQueryXml(bytes);
    return 0;
}
