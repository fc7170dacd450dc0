#pragma once

// The one call the main object viewer's Init makes: binds new handlers of
// the three operations of the storage-revision view (merge/split, museum
// numbers, end of revision) to the model's operation system. Each handler
// makes its own session at its first run, so binding costs no logon.

#include "Lib/DBServices/KAV_DBServices.h"

class QWidget;

namespace kav {

class IKavOperationSystem;
class TKavMetaData_Table;

// Operation names, as the metadata has them.
inline constexpr const char *KavOpSlaaSammen = "kav_museum_slaaSammenObjekter";
inline constexpr const char *KavOpRedigerMnr = "kav_museum_redigerMnr";
inline constexpr const char *KavOpAvsluttRevisjon = "kav_museum_avsluttMagasinrevisjon";

// Viewer: the dialogs' owner (held weakly); Table: the objects' table (null:
// the selected rows' table). Answers how many of the three were bound.
int KavBindMorlendOperasjoner(IKavOperationSystem &System, QWidget *Viewer,
                              const IKavDBServicesPtr &Services, TKavMetaData_Table *Table);

} // namespace kav
