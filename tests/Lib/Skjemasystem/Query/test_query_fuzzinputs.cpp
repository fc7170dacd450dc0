// The inputs kept by the XML fuzz target (its seeds and every input that once
// crashed a reader) are answered with a result or a refusal, also in the
// build that is not instrumented for fuzzing.

#include "tests/fuzz/QueryXmlFuzzHarness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(QueryFuzzInputs, KeptInputsAreAnsweredWithoutACrash)
{
    const QString root =
        qEnvironmentVariable("KAV_SOURCE_DIR", QStringLiteral(KAV_TEST_SOURCE_DIR));
    int count = 0;
    for (const char *folder : {"tests/fuzz/corpus", "tests/fuzz/crashers"}) {
        const QDir dir(root + QLatin1Char('/') + QLatin1String(folder));
        for (const QString &name : dir.entryList(QDir::Files)) {
            if (name == QLatin1String("README.md"))
                continue;
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
            SCOPED_TRACE(name.toStdString());
            kav::test::KavFuzzQueryXml(file.readAll());
            ++count;
        }
    }
    EXPECT_GE(count, 4);
}
