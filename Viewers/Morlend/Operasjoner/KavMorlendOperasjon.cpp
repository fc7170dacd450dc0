/*
 * Keeps a process-wide list of listeners told when objects end, gives the operations' base class
 * its per-run session, and builds the texts the merge and id queries send. A run calls
 * EnsureSession, which clones the services of the latest window still open and binds a new museum
 * package to the clone. The RunSession it answers lets both go when it leaves scope, and
 * RollbackAndRaise is meant for a catch block in between. InheritServices lets a newer handler
 * fall back on an older handler's windows. The text helpers depend only on their input; the id
 * array raises on a non-number.
 */
#include "Viewers/Morlend/Operasjoner/KavMorlendOperasjon.h"

#include "Lib/Foundation/KAV_Basis.h"
#include "Lib/Foundation/Kav_Misc.h"
#include "Platform/KavErrorText.h"
#include "Platform/KavExceptions.h"
#include "Viewers/Morlend/FellesUnitMorlend.h"

#include <exception>
#include <map>

namespace kav {

namespace {
// Made on first use and kept for the program's life; keyed by handle, so listeners are told in the
// order they were added.
std::map<int, TKavObjectsEndedListener> &endedListeners()
{
    static std::map<int, TKavObjectsEndedListener> listeners;
    return listeners;
}
} // namespace

int KavAddObjectsEndedListener(TKavObjectsEndedListener Listener)
{
    // Each Add takes the next number, starting at 1.
    static int next = 0;
    endedListeners().emplace(++next, std::move(Listener));
    return next;
}

void KavRemoveObjectsEndedListener(int Handle)
{
    // An unknown or already removed handle erases nothing.
    endedListeners().erase(Handle);
}

void KavNotifyObjectsEnded(const QStringList &Ids)
{
    // A copy: a listener may remove itself or another while it is told.
    const std::map<int, TKavObjectsEndedListener> listeners = endedListeners();
    // A listener removed by an earlier one during this round is skipped by the check below; one
    // added during the round is not in the copy and is not told until the next notice.
    for (const auto &[handle, listener] : listeners)
        if (endedListeners().count(handle))
            listener(Ids);
}

TKavMorlendOperasjonBase::TKavMorlendOperasjonBase(const IKavDBServicesPtr &Services)
    : m_services{Services}
{
    KAV_ASSERT(Services, "TKavMorlendOperasjonBase: ingen databasetjenester");
}

TKavMorlendOperasjonBase::~TKavMorlendOperasjonBase()
{
    // ReleaseSession also runs from each RunSession, so here it may only reset pointers that are
    // already empty.
    ReleaseSession();
}

void TKavMorlendOperasjonBase::ReleaseSession()
{
    // The package lets go of the session before the services do.
    m_package.reset();
    m_own.reset();
}

void TKavMorlendOperasjonBase::InheritServices(const TKavMorlendOperasjonBase &Earlier)
{
    // The older handler's windows still open come first and this handler's own after them, so the
    // reverse walk in EnsureSession tries this handler's windows first. Closed windows of Earlier
    // are dropped; this handler's own entries are kept as they are.
    std::vector<std::weak_ptr<IKavDBServices>> services;
    for (const auto &weak : Earlier.m_services)
        if (!weak.expired())
            services.push_back(weak);
    services.insert(services.end(), m_services.begin(), m_services.end());
    m_services = std::move(services);
}

TKavMorlendOperasjonBase::RunSession TKavMorlendOperasjonBase::EnsureSession()
{
    // Each RunSession clears m_own when it goes, so this only fires for a run started while
    // another is under way.
    KAV_ASSERT(!m_own, "TKavMorlendOperasjonBase: en kjøring er allerede i gang");
    IKavDBServicesPtr source;
    // Walks from the latest window back and stops at the first whose services are still alive.
    for (auto it = m_services.rbegin(); it != m_services.rend() && !source; ++it)
        source = it->lock();
    if (!source)
        throw EKavError(QStringLiteral("Søkevinduet operasjonen hørte til er lukket. Åpne det "
                                       "igjen og kjør operasjonen derfra."));
    // The package is bound to the clone, not to the window's services, so the run works on its own
    // session.
    IKavDBServicesPtr own = source->Clone();
    KAV_ASSERT(own, "TKavMorlendOperasjonBase: ingen kopi av databasetjenestene");
    auto package = std::make_unique<TKavMuseumPackage>();
    own->AssignConnectionTo(package.get());
    m_own = std::move(own);
    m_package = std::move(package);
    // RunSession can be neither copied nor moved, so this relies on the guaranteed elision of a
    // returned prvalue: the caller's object is the one whose destructor releases the session.
    return RunSession(*this);
}

QStringList TKavMorlendOperasjonBase::TargetIDs(const IKavOperationArgumentsPtr &Arguments)
{
    QStringList ids;
    // No arguments or no iterator gives an empty list.
    IKavTableObjectIteratorPtr it = Arguments ? Arguments->GetTargetObjects() : nullptr;
    if (!it)
        return ids;
    for (it->First(); !it->Eof(); it->Next()) {
        const QString id = it->GetCurrentID().trimmed();
        // Blank ids are dropped and a repeat keeps its first place: targets 5, 3, 5 give 5, 3.
        if (!id.isEmpty() && !ids.contains(id))
            ids << id;
    }
    return ids;
}

void TKavMorlendOperasjonBase::RollbackAndRaise()
{
    // Kept so that a failing rollback can be swallowed and the first exception raised again below.
    const std::exception_ptr caught = std::current_exception();
    try {
        if (m_own)
            m_own->Rollback();
    } catch (...) {
        // The first error is the one to report.
    }
    // An abort goes on as it is; any other std::exception becomes an EKavError with the fixed
    // prefix; an exception of another type matches no clause and leaves unchanged.
    try {
        std::rethrow_exception(caught);
    } catch (const EKavAbort &) {
        throw;
    } catch (const std::exception &e) {
        throw EKavError(QStringLiteral("Fikk ikke redigert objektene. ") + KavErrorText(e));
    }
}

QString KavIdArrayText(const QStringList &IDs)
{
    QStringList parts;
    for (const QString &id : IDs) {
        bool ok = false;
        // Each id is trimmed and read as a 64-bit number, which also normalises it: " 007" and
        // "12" give "{7,12}". An empty list gives "{}". The error names the id as given,
        // untrimmed.
        const qint64 n = id.trimmed().toLongLong(&ok);
        if (!ok)
            throw EKavError(QStringLiteral("«%1» er ingen gyldig id").arg(id));
        parts << QString::number(n);
    }
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString KavMergeSourcesText(const QStringList &IDs)
{
    QString text;
    // Ids "5" and " 8" give "5#8#"; a blank id still adds its "#", and an empty list gives an
    // empty text.
    for (const QString &id : IDs)
        text += id.trimmed() + QLatin1Char('#');
    return text;
}

QString KavMergeNumbersText(const QList<QPair<QString, QString>> &Numbers)
{
    QString text;
    // Pairs ("MO-1","2"), ("",""), ("MO-3","") give "MO-1#2#MO-3##": a row without a number is
    // skipped, one without a sub-number keeps an empty field.
    for (const auto &[nr, unr] : Numbers) {
        if (nr.trimmed().isEmpty())
            continue;
        text += nr.trimmed() + QLatin1Char('#') + unr.trimmed() + QLatin1Char('#');
    }
    return text;
}

int KavMergeRowWithoutNumber(const QList<QPair<QString, QString>> &Numbers)
{
    // Rows ("MO-1",""), ("","2") give 2.
    for (int row = 0; row < Numbers.size(); ++row)
        if (Numbers[row].first.trimmed().isEmpty() && !Numbers[row].second.trimmed().isEmpty())
            return row + 1;
    return 0;
}

QStringList KavMergeNumbersShown(const QList<QPair<QString, QString>> &Numbers)
{
    QStringList shown;
    for (const auto &[nr, unr] : Numbers) {
        if (nr.trimmed().isEmpty())
            continue;
        shown << (unr.trimmed().isEmpty() ? nr.trimmed()
                                          : nr.trimmed() + QLatin1Char('/') + unr.trimmed());
    }
    return shown;
}

TKavAccessionOpener &KavMorlendAccessionOpener()
{
    static TKavAccessionOpener opener;
    return opener;
}

bool KavOpenMorlendAccession(QWidget *Owner, const IKavDBServicesPtr &Services,
                             const QString &Number)
{
    // Once an opener is bound the answer is true whatever it does, and the browser is not tried.
    if (KavMorlendAccessionOpener()) {
        KavMorlendAccessionOpener()(Owner, Services, Number);
        return true;
    }
    const QUrl url = AccessionAddress(AccessionServerAddress(), Number, AccessionCase::Keep);
    // False when the address is not valid or the shell could not open it.
    return url.isValid() && KavShellOpen(url.toString(QUrl::FullyEncoded));
}

QStringList KavSplitCreatedIDs(const QString &Text)
{
    QStringList ids;
    // "1#2#" splits into "1", "2" and a trailing blank, which is dropped, giving two ids.
    for (const QString &part : Text.split(QLatin1Char('#')))
        if (!part.trimmed().isEmpty())
            ids << part.trimmed();
    return ids;
}

} // namespace kav
