#pragma once

// What the three object operations of the storage-revision view share: each
// run works on a session of its own (a clone of the services the handler was
// given) with its own museum package wrapper, made when the run starts rather
// than when a viewer binds the handler, committed or rolled back by the run
// and let go when it ends: an idle window holds no session for operations. The services it was given belong to a search window and are held
// only weakly: a closed window's session, with whatever it left open, goes
// with the window. And the texts they send: ids as one array text cast on
// the server, the merge's two input texts and its answer.

#include "Lib/DBServices/KAV_DBServices.h"
#include "Lib/Skjemasystem/Model/KAV_MetaData_Operations.h"
#include "Viewers/Morlend/KavMuseumPackage.h"

#include <QPair>
#include <QStringList>
#include <functional>

#include <memory>
#include <vector>

class QWidget;

namespace kav {

// The viewers that show museum objects hear here of the objects a merge or
// split of this program has ended (committed), so that an open window stops
// offering work on them. A listener is told on the GUI thread; it removes
// itself (by the number it was given) before it goes.
using TKavObjectsEndedListener = std::function<void(const QStringList &Ids)>;
int KavAddObjectsEndedListener(TKavObjectsEndedListener Listener);
void KavRemoveObjectsEndedListener(int Handle);
void KavNotifyObjectsEnded(const QStringList &Ids);

class TKavMorlendOperasjonBase : public TKavOperationBase
{
public:
    // Services asserted.
    explicit TKavMorlendOperasjonBase(const IKavDBServicesPtr &Services);
    ~TKavMorlendOperasjonBase() override;

    // The own session of the run under way (null outside a run).
    IKavDBServicesPtr OwnServices() const { return m_own; }
    // Takes over the windows Earlier was given, before this one's own: the
    // first run clones the latest of them still open. A handler bound by a
    // newer window thus still runs from an older one after the newer closed.
    void InheritServices(const TKavMorlendOperasjonBase &Earlier);

protected:
    // The own session of one run: let go (package first) when it goes.
    class RunSession
    {
    public:
        explicit RunSession(TKavMorlendOperasjonBase &Operation) : m_operation(Operation) {}
        ~RunSession() { m_operation.ReleaseSession(); }
        RunSession(const RunSession &) = delete;
        RunSession &operator=(const RunSession &) = delete;

    private:
        TKavMorlendOperasjonBase &m_operation;
    };
    // Makes the clone and the package for the run, from the latest window
    // still open; they go with the answer. A cancelled logon question raises
    // its abort unchanged.
    [[nodiscard]] RunSession EnsureSession();
    void ReleaseSession();
    TKavMuseumPackage &Package() { return *m_package; }
    // The selected ids, each once, in the order given.
    static QStringList TargetIDs(const IKavOperationArgumentsPtr &Arguments);
    // Rolls the own session back and raises "Fikk ikke redigert objektene. "
    // with the message of the exception being handled (an abort goes on
    // unchanged). Call inside a catch block.
    [[noreturn]] void RollbackAndRaise();

    // The windows' services, latest last.
    std::vector<std::weak_ptr<IKavDBServices>> m_services;
    IKavDBServicesPtr m_own;
    std::unique_ptr<TKavMuseumPackage> m_package;
};

// "{1,2,3}": ids for "= any(cast(:ids as bigint[]))"; each must be a whole
// number (anything else raises, nothing is sent).
QString KavIdArrayText(const QStringList &IDs);

// The merge's sources: every id followed by "#".
QString KavMergeSourcesText(const QStringList &IDs);
// The merge's new numbers: for each pair whose trimmed number is not blank,
// the trimmed number, "#", the trimmed sub-number, "#".
QString KavMergeNumbersText(const QList<QPair<QString, QString>> &Numbers);
// The first row (counted from 1) that holds a sub-number but no number: the
// user filled it in part, and leaving it out would make another split than
// the one typed. 0 when there is none.
int KavMergeRowWithoutNumber(const QList<QPair<QString, QString>> &Numbers);
// The numbers the merge would make, as the user reads them ("MO-1/2", or
// "MO-2" without a sub-number), in the order typed; blank rows left out.
QStringList KavMergeNumbersShown(const QList<QPair<QString, QString>> &Numbers);
// The ids the merge answered ("1#2#"), blank parts dropped.
QStringList KavSplitCreatedIDs(const QString &Text);

// How the museum-number dialog shows an old number in the accession
// catalogue, as it stands (not upper-cased): Owner is the dialog, which the
// window it opens goes with; Services are the operation's. The viewer module
// binds it to the accession lookup window; unbound (a program without the
// window, a test of the dialog alone) the page opens in the user's web
// browser.
using TKavAccessionOpener =
    std::function<void(QWidget *Owner, const IKavDBServicesPtr &Services, const QString &Number)>;
TKavAccessionOpener &KavMorlendAccessionOpener();
// Shows the number through the opener above, else in the web browser; false
// (and nothing opened) when the browser could not.
bool KavOpenMorlendAccession(QWidget *Owner, const IKavDBServicesPtr &Services,
                             const QString &Number);

} // namespace kav
