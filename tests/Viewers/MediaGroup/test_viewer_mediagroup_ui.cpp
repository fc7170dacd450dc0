// The media-group module's package holds the media-group frame's class.

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"
#include "Viewers/MediaGroup/KAVP_InitKavMediaGroupViewer.h"

#include <gtest/gtest.h>

namespace kav {

TEST(MediaGroupModule, ItsPackageHoldsTheFrameClass)
{
    TKavViewerModule module(QStringLiteral("KavMediaGruppe.bpl"));
    KavInitMediaGroupViewerModule(module);
    ASSERT_TRUE(module.Package());
    EXPECT_EQ(module.Package()->GetViewerNames(), "TfraMediaGruppeEnhet_Enkel");
}

} // namespace kav
